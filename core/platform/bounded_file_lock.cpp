#include "core/platform/bounded_file_lock.h"

#include <cerrno>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace dustlark {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock if it is free now: true when taken; false with errno
// EWOULDBLOCK when another holds it, or with the error.
bool tryLock(int descriptor) {
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Tries the lock every few milliseconds until `deadline`.
bool pollForLock(int descriptor, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tryLock(descriptor)) return true;
        if (errno != EWOULDBLOCK) return false;
    }
    errno = EWOULDBLOCK;
    return false;
}

// A lock file, whatever path or open file it was reached through.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

// What the watcher of one lock file has told the waits so far.
struct Watch {
    // The rounds the watcher has ended: each time it got the lock (and let
    // go of it), or could not wait for it.
    std::uint64_t rounds = 0;
    // Why the last round could not wait for the lock; 0 when it got it.
    int error = 0;
    // Whether a watcher waits for the lock now.
    bool watching = false;
};

// The watches of every lock file the process has waited for. Never
// destroyed: a watcher may outlive every wait, and the program itself.
struct Watches {
    std::mutex mutex;
    std::condition_variable roundEnded;
    std::map<FileIdentity, Watch> byFile;
};

Watches& watches() {
    static Watches* const all = new Watches;
    return *all;
}

// The file of `descriptor` opened again, with the same access: an open file
// that nothing else shares. Not open when that cannot be done.
UniqueFileDescriptor openAgain(int descriptor, FileIdentity identity) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) return {};
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    UniqueFileDescriptor again(::open(path.c_str(), (flags & O_ACCMODE) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!again.isOpen() || ::fstat(again.get(), &status) != 0 ||
        FileIdentity{status.st_dev, status.st_ino} != identity) {
        return {};
    }
    return again;
}

// The watcher's thread: waits for the lock on its own open file, lets go of
// it as soon as it has it and tells the waits. The lock is let go of before
// the file is closed, as a child forked meanwhile shares the open file until
// it starts its program.
void watchUntilLetGo(UniqueFileDescriptor own, FileIdentity identity) {
    int result;
    do {
        result = ::flock(own.get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    if (result == 0) ::flock(own.get(), LOCK_UN);
    own.reset();

    Watches& all = watches();
    {
        const std::lock_guard guard(all.mutex);
        Watch& watch = all.byFile[identity];
        watch.watching = false;
        watch.error = error;
        ++watch.rounds;
    }
    all.roundEnded.notify_all();
}

// Waits until `deadline` for the lock of `descriptor`, which another holds:
// true when taken; false with errno EWOULDBLOCK when it was held all the
// while, or with the error.
bool waitForLock(int descriptor, Clock::time_point deadline) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return false;
    const FileIdentity identity{status.st_dev, status.st_ino};
    Watches& all = watches();
    std::unique_lock guard(all.mutex);
    for (;;) {
        // Tried after the rounds are read: a holder that lets go from now on
        // ends a round, which wakes this wait.
        const std::uint64_t seen = all.byFile[identity].rounds;
        guard.unlock();
        if (tryLock(descriptor)) return true;
        if (errno != EWOULDBLOCK) return false;
        guard.lock();

        Watch& watch = all.byFile[identity];
        if (watch.rounds == seen && !watch.watching) {
            UniqueFileDescriptor own = openAgain(descriptor, identity);
            watch.watching = own.isOpen();
            if (watch.watching) {
                try {
                    // It cannot end its round before this wait waits: that
                    // takes the mutex held here.
                    std::thread(watchUntilLetGo, std::move(own), identity).detach();
                } catch (const std::system_error&) {
                    watch.watching = false;
                }
            }
            if (!watch.watching) {
                guard.unlock();
                return pollForLock(descriptor, deadline);
            }
        }
        if (!all.roundEnded.wait_until(guard, deadline, [&] { return all.byFile[identity].rounds != seen; })) {
            errno = EWOULDBLOCK;
            return false;
        }
        if (const int error = all.byFile[identity].error; error != 0) {
            errno = error;
            return false;
        }
    }
}

}  // namespace

BoundedFileLock::BoundedFileLock(UniqueFileDescriptor file, std::chrono::milliseconds bound) : file_(std::move(file)) {
    const auto deadline = Clock::now() + bound;
    if (tryLock(file_.get())) return;
    if (errno == EWOULDBLOCK && bound > std::chrono::milliseconds::zero() && waitForLock(file_.get(), deadline)) {
        return;
    }
    failure_ = errno != 0 ? errno : EWOULDBLOCK;
}

BoundedFileLock::~BoundedFileLock() {
    if (!held()) return;
    const int saved = errno;
    ::flock(file_.get(), LOCK_UN);
    errno = saved;
}

}  // namespace dustlark
