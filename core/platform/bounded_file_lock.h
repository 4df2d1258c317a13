// Taking a file's exclusive advisory lock (flock) without waiting for ever:
// a holder that never lets go (a stopped program, or any process of the user
// that locks the file) holds the caller up for a bounded time only.
#pragma once

#include "core/platform/unique_file_descriptor.h"

#include <chrono>

namespace dustlark {

// An open file and, when it could be had within a bound, its exclusive lock.
// The lock is only ever taken on the file this object owns, and only while
// the caller waits for it: a wait that runs out leaves nothing behind that
// could take the lock later. Whatever it holds goes with the object: the lock
// is let go of, then the file closed.
//
// The file must be one the caller opened for this and shares with no other
// descriptor: the lock belongs to the open file, not to a descriptor.
//
// A wait sleeps in the kernel, on a thread that watches the file for the
// holder to let go: it waits for the lock on an open file of its own, lets go
// of it at once when it gets it (so it passes to no one), and wakes the
// waiting callers, who then try their own files. One such thread, with its
// one open file, watches a lock file (the same file, however it was opened)
// for every wait of the process; when every wait has run out, it stays until
// the holder lets go. Where it cannot be started, the lock is tried again
// every few milliseconds instead.
class BoundedFileLock {
public:
    // Takes the exclusive lock of `file`, waiting at most `bound` for another
    // holder to let go (a bound of 0 takes only a lock that is free at once).
    BoundedFileLock(UniqueFileDescriptor file, std::chrono::milliseconds bound);
    ~BoundedFileLock();

    BoundedFileLock(const BoundedFileLock&) = delete;
    BoundedFileLock& operator=(const BoundedFileLock&) = delete;

    // Whether the lock is held.
    bool held() const { return failure_ == 0; }

    // Why the lock is not held, as an error number: EWOULDBLOCK when another
    // holder kept it for the whole bound; 0 when it is held.
    int failure() const { return failure_; }

    // The file, open either way until the object goes.
    int descriptor() const { return file_.get(); }

private:
    UniqueFileDescriptor file_;
    int failure_ = 0;
};

}  // namespace dustlark
