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
    // Not through a link, and without blocking on a FIFO at the name.
    descriptor_.reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!descriptor_.isOpen()) {
        if (errno == ELOOP) throw PreferencesLockError(lockFile.string() + " is a symbolic link.");
        if (errno == EISDIR) throw PreferencesLockError(lockFile.string() + " is not a regular file.");
        throw PreferencesLockError(lockFile.string() + ": " + std::generic_category().message(errno) + ".");
    }
    struct stat status {};
    if (::fstat(descriptor_.get(), &status) != 0) {
        throw PreferencesLockError(lockFile.string() + ": " + std::generic_category().message(errno) + ".");
    }
    if (!S_ISREG(status.st_mode)) throw PreferencesLockError(lockFile.string() + " is not a regular file.");

    if (lockExclusivelyWithin(descriptor_.get(), preferencesLockWait)) return;
    if (errno == EWOULDBLOCK) {
        throw PreferencesLockError("another program has held " + lockFile.string() + " for more than " +
                                   std::to_string(preferencesLockWait.count()) + " seconds.");
    }
    throw PreferencesLockError(lockFile.string() + ": " + std::generic_category().message(errno) + ".");
}

}  // namespace dustlark
