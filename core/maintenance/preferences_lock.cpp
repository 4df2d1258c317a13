#include "core/maintenance/preferences_lock.h"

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

namespace {

// The sentence for an error that the lock file met.
PreferencesLockError failure(const fs::path& lockFile, int error) {
    return PreferencesLockError(lockFile.string() + ": " + std::generic_category().message(error) + ".");
}

// The lock file opened for the lock, made when missing; throws when it
// cannot be, or is not a regular file.
UniqueFileDescriptor openLockFile(const fs::path& lockFile) {
    // Not through a link, and without blocking on a FIFO at the name.
    UniqueFileDescriptor descriptor(
        ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!descriptor.isOpen()) {
        const int error = errno;
        if (error == ELOOP) throw PreferencesLockError(lockFile.string() + " is a symbolic link.");
        if (error == EISDIR) throw PreferencesLockError(lockFile.string() + " is not a regular file.");
        throw failure(lockFile, error);
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) throw failure(lockFile, errno);
    if (!S_ISREG(status.st_mode)) throw PreferencesLockError(lockFile.string() + " is not a regular file.");
    return descriptor;
}

}  // namespace

PreferencesLock::PreferencesLock(const fs::path& storeFile)
    : lock_(openLockFile(fileFor(storeFile)), preferencesLockWait) {
    if (lock_.held()) return;
    const fs::path lockFile = fileFor(storeFile);
    if (lock_.failure() == EWOULDBLOCK) {
        throw PreferencesLockError("another program has held " + lockFile.string() + " for more than " +
                                   std::to_string(preferencesLockWait.count()) + " seconds.");
    }
    throw failure(lockFile, lock_.failure());
}

}  // namespace dustlark
