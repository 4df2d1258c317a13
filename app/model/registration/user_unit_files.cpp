#include "app/model/registration/user_unit_files.h"

#include "app/model/registration/agent_service_manager.h"
#include "core/platform/unique_file_descriptor.h"
#include "core/platform/whole_read.h"
#include "core/platform/whole_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dustlark::UserUnitFiles {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void writeFailed(const fs::path& file, const std::string& reason) {
    throw ServiceManagerError("The weekly maintenance service could not be written to " + file.string() + ": " +
                              reason + ".");
}

}  // namespace

std::optional<std::string> read(const fs::path& file) {
    // Not blocking: opening a named pipe must not wait for a writer; it is
    // refused right after, as anything else but a regular file is.
    const UniqueFileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.isOpen()) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return readWhole(descriptor.get(), maximumBytes);
}

bool present(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0;
}

void write(const fs::path& file, const std::string& text) {
    // A new name each time, created exclusively: whatever another program
    // placed beside the unit (a link, a named pipe) is never opened.
    const std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int created = ::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    if (created < 0) writeFailed(file, std::strerror(errno));
    UniqueFileDescriptor descriptor(created);
    const auto fail = [&](int error) {
        descriptor.reset();
        ::unlink(temporary.data());
        writeFailed(file, std::strerror(error));
    };
    // Whatever the umask: the manager warns about (and others could change)
    // a unit that all may write.
    if (::fchmod(descriptor.get(), 0644) != 0) fail(errno);
    if (const WholeWrite written = writeWhole(descriptor.get(), text); !written.landed()) fail(written.error);
    if (::fsync(descriptor.get()) != 0) fail(errno);
    if (::close(descriptor.release()) != 0) fail(errno);
    if (::rename(temporary.data(), file.c_str()) != 0) fail(errno);
}

void remove(const fs::path& file) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return;
    const int error = errno;
    throw ServiceManagerError("The weekly maintenance service " + file.string() +
                              " could not be removed: " + std::strerror(error) + ".");
}

}  // namespace dustlark::UserUnitFiles
