#include "core/maintenance/preferences_lock.h"

#include "core/platform/bounded_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace dustlark {

namespace fs = std::filesystem;

PreferencesLockError::PreferencesLockError(const std::string& cause)
    : std::runtime_error("Could not lock the preferences: " + cause) {}

fs::path PreferencesLock::fileFor(const fs::path& storeFile) {
    fs::path lockFile = storeFile;
    lockFile += ".lock";
    return lockFile;
}

PreferencesLock::PreferencesLock(const fs::path& storeFile) {
    const fs::path lockFile = fileFor(storeFile);
    // The error of the call just made, read before anything else can change it.
    const auto failure = [&lockFile](int error) {
        return PreferencesLockError(lockFile.string() + ": " + std::generic_category().message(error) + ".");
    };
    // Not through a link, and without blocking on a FIFO at the name.
    descriptor_.reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!descriptor_.isOpen()) {
        const int error = errno;
        if (error == ELOOP) throw PreferencesLockError(lockFile.string() + " is a symbolic link.");
        if (error == EISDIR) throw PreferencesLockError(lockFile.string() + " is not a regular file.");
        throw failure(error);
    }
    struct stat status {};
    if (::fstat(descriptor_.get(), &status) != 0) throw failure(errno);
    if (!S_ISREG(status.st_mode)) throw PreferencesLockError(lockFile.string() + " is not a regular file.");

    if (lockExclusivelyWithin(descriptor_.get(), preferencesLockWait)) return;
    const int error = errno;
    if (error == EWOULDBLOCK) {
        throw PreferencesLockError("another program has held " + lockFile.string() + " for more than " +
                                   std::to_string(preferencesLockWait.count()) + " seconds.");
    }
    throw failure(error);
}

}  // namespace dustlark
