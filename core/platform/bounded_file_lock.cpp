#include "core/platform/bounded_file_lock.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace dustlark {

namespace {

// What the waiting thread tells the caller; shared, as the thread may
// outlive the caller's wait.
struct LockWait {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool taken = false;
    int error = 0;
};

// Takes the lock if it is free now: true when taken; false with errno
// EWOULDBLOCK when another holds it, or with the error.
bool tryLock(int descriptor) {
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Tries the lock every few milliseconds until `bound` has passed.
bool pollForLock(int descriptor, std::chrono::milliseconds bound) {
    const auto giveUpAt = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tryLock(descriptor)) return true;
        if (errno != EWOULDBLOCK) return false;
    }
    errno = EWOULDBLOCK;
    return false;
}

}  // namespace

bool lockExclusivelyWithin(int descriptor, std::chrono::milliseconds bound) {
    if (tryLock(descriptor)) return true;
    if (errno != EWOULDBLOCK || bound <= std::chrono::milliseconds::zero()) return false;

    // The lock taken through a duplicate is the open file's own lock. The
    // thread closes its duplicate when its wait ends: the lock then stays
    // with the caller's descriptor, or goes at once when the caller has
    // closed that already.
    const auto wait = std::make_shared<LockWait>();
    const int waiting = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (waiting < 0) return false;
    try {
        std::thread([waiting, wait] {
            int result;
            do {
                result = ::flock(waiting, LOCK_EX);
            } while (result != 0 && errno == EINTR);
            const int error = errno;
            ::close(waiting);
            const std::lock_guard guard(wait->mutex);
            wait->finished = true;
            wait->taken = result == 0;
            wait->error = error;
            wait->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        ::close(waiting);
        return pollForLock(descriptor, bound);
    }

    std::unique_lock guard(wait->mutex);
    if (!wait->ended.wait_for(guard, bound, [&] { return wait->finished; })) {
        errno = EWOULDBLOCK;
        return false;
    }
    if (!wait->taken) errno = wait->error;
    return wait->taken;
}

}  // namespace dustlark
