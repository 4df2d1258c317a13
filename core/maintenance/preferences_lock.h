// The lock that every write of the preferences store holds: the exclusive
// advisory lock of the file "<store>.lock" beside the store, which both
// programs take. Only a regular file at that name is ever opened or created:
// a symbolic link there is not followed, so the lock never makes or opens a
// file anywhere else. The wait for another holder is bounded, and a lock that
// cannot be taken is an error that says why.
#pragma once

#include "core/platform/bounded_file_lock.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace dustlark {

// How long a write waits for another program to let go of the lock. A write
// holds it only to read, write and flush a small file, far less than this.
inline constexpr std::chrono::seconds preferencesLockWait{5};

// The lock could not be taken; the description is the sentence shown to the
// user ("Could not lock the preferences: …").
class PreferencesLockError : public std::runtime_error {
public:
    explicit PreferencesLockError(const std::string& cause);
};

class PreferencesLock {
public:
    // Takes the lock of the store held in `storeFile`, creating the lock file
    // when missing (the store's folder must exist). Throws
    // PreferencesLockError when the lock file cannot be opened or made, is not
    // a regular file, or stays locked by another program for
    // preferencesLockWait.
    explicit PreferencesLock(const std::filesystem::path& storeFile);

    // The lock file beside the store in `storeFile`.
    static std::filesystem::path fileFor(const std::filesystem::path& storeFile);

private:
    // Held until it goes with this object.
    BoundedFileLock lock_;
};

}  // namespace dustlark
