// Taking a file's exclusive advisory lock (flock) without waiting for ever:
// a holder that never lets go (a stopped program, or any process of the user
// that locks the file) holds the caller up for a bounded time only.
#pragma once

#include <chrono>

namespace dustlark {

// Takes the exclusive lock of the open file that `descriptor` refers to,
// waiting at most `bound` for another holder to let go. True when it is held:
// it belongs to that open file and goes when its last descriptor is closed.
// False when it is not, with errno telling why: EWOULDBLOCK when another
// holder kept it for the whole bound.
//
// The wait takes its turn in the kernel's queue of waiters, so a program that
// takes and releases the lock over and over does not keep the caller out. It
// runs on a thread of its own, on a second descriptor of the same open file;
// when the bound passes, that thread is left waiting and lets go of the lock
// as soon as it gets it.
bool lockExclusivelyWithin(int descriptor, std::chrono::milliseconds bound);

}  // namespace dustlark
