/*
 * Builds a temporary home folder, points HOME at it, and on destruction puts HOME back before
 * deleting the tree. Each builder resolves its relative name through path() and creates missing
 * parents first. HOME belongs to the whole process, so objects that overlap must end in the
 * reverse order of their creation, or a later destructor would restore a folder already removed.
 * The free functions at the end work on any path and leave HOME alone.
 */
#include "tests/support/scratch_home.h"

#include "core/platform/platform_folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace dustlark::testing {
namespace fs = std::filesystem;

namespace {

// Tests may leave folders without permissions behind; give them back before
// removal so that nothing of a scratch home outlives its test.
void makeRemovable(const fs::path& root) {
    std::error_code error;
    ::chmod(root.c_str(), 0700);
    // The iterator enters a folder only when it is incremented past it, so the chmod in the body
    // comes early enough to open a locked one.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Both is_directory and chmod follow links, so without the second test a link could change
        // the mode of a folder outside the scratch home.
        if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
    }
}

}  // namespace

ScratchHome::ScratchHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dustlark-home-XXXXXX";
    // mkdtemp rewrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The scratch folder's own path may pass through a link (/tmp on some
    // systems); tests compare paths as text, so use the resolved one.
    root_ = fs::canonical(fs::path(buffer.data()));
    if (const char* home = std::getenv("HOME")) previousHome_ = home;
    ::setenv("HOME", root_.c_str(), 1);
}

ScratchHome::~ScratchHome() {
    if (previousHome_) {
        ::setenv("HOME", previousHome_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    makeRemovable(root_);
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, error);
}

fs::path ScratchHome::path(const fs::path& relative) const { return PlatformFolders::location(root_, relative); }

fs::path ScratchHome::makeFolder(const fs::path& relative) const {
    fs::path location = path(relative);
    fs::create_directories(location);
    return location;
}

fs::path ScratchHome::makeFile(const fs::path& relative, std::size_t size, const std::string& fill) const {
    fs::path location = path(relative);
    fs::create_directories(location.parent_path());
    std::ofstream out(location, std::ios::binary | std::ios::trunc);
    std::string chunk;
    while (chunk.size() < 65536) chunk += fill;
    // Whole chunks go out until a shorter last one: with the default one-byte fill, 100000 bytes
    // are written as 65536 and then 34464. A size of 0 leaves an empty file.
    for (std::size_t written = 0; written < size;) {
        std::size_t count = std::min(size - written, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(count));
        written += count;
    }
    return location;
}

fs::path ScratchHome::writeText(const fs::path& relative, const std::string& text) const {
    fs::path location = path(relative);
    fs::create_directories(location.parent_path());
    std::ofstream out(location, std::ios::binary | std::ios::trunc);
    out << text;
    return location;
}

fs::path ScratchHome::makeSymlink(const fs::path& relative, const fs::path& target) const {
    fs::path location = path(relative);
    fs::create_directories(location.parent_path());
    fs::create_symlink(target, location);
    return location;
}

void setModificationTime(const fs::path& location, std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds.count());
    times[0].tv_nsec = static_cast<long>(nanos.count());
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, location.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat " + location.string());
    }
}

std::int64_t allocatedBytes(const fs::path& location) {
    struct stat status {};
    if (::lstat(location.c_str(), &status) != 0) return -1;
    // st_blocks counts units of 512 bytes whatever the file system's block size, so 8 blocks give
    // 4096 bytes, and a sparse file can report less than its length.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

std::string readWholeFile(const fs::path& location) {
    std::ifstream in(location, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace dustlark::testing
