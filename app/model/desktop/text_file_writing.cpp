#include "app/model/desktop/text_file_writing.h"

#include "core/platform/whole_write.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dustlark {
namespace {

namespace fs = std::filesystem;

QString describe(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file a save to `location` replaces: a symbolic link the user chose
// stays, and the file it names (even one not there yet) is replaced, as
// saving through a link does elsewhere. A chain too long or circular is
// left to the rename, which then replaces the link itself.
fs::path replacedFile(const fs::path& location) {
    fs::path current = location;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return location;
}

// A name for the temporary file beside `target`, hidden and different on
// every call. Kept well below the longest name a folder holds.
fs::path temporaryName(const fs::path& target) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = "." + target.filename().native().substr(0, 200) + ".";
    for (int index = 0; index < 8; ++index) name += letters[generator() % (sizeof letters - 1)];
    return target.parent_path() / (name + ".tmp");
}

}  // namespace

std::optional<QString> writeTextFileAtomically(const std::filesystem::path& location, const QString& text) {
    const fs::path target = replacedFile(location);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) return describe(EISDIR);
    // A file the user may not change is not replaced either.
    if (replacing && ::access(target.c_str(), W_OK) != 0) return describe(errno);
    const bool replacingFile = replacing && S_ISREG(existing.st_mode);

    // Created new, never through a link or over a file of the same name, and
    // readable by others only once it holds what the replaced file allowed.
    fs::path temporary;
    int file = -1;
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        temporary = temporaryName(target);
        file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      replacingFile ? 0600 : 0666);
        if (file < 0 && errno != EEXIST) return describe(errno);
    }
    if (file < 0) return describe(EEXIST);

    int error = 0;
    if (replacingFile && ::fchmod(file, existing.st_mode & 0777) != 0) error = errno;
    if (error == 0) {
        const QByteArray bytes = text.toUtf8();
        error = writeWhole(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))).error;
    }
    // The data must be on the disk before the name points at it; a full
    // disk or a lost device may only show itself here or at closing. A file
    // system that cannot synchronize at all says so with EINVAL.
    if (error == 0 && ::fsync(file) != 0 && errno != EINVAL) error = errno;
    if (::close(file) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return describe(error);
    }
    return std::nullopt;
}

}  // namespace dustlark
