// Taking a file's exclusive advisory lock (flock) without waiting for ever:
// a holder that never lets go (a stopped program, or any process of the user
// that locks the file) holds the caller up for a bounded time only.
#pragma once

#include <chrono>

namespace dustlark {

// Takes the exclusive lock of the open file that `descriptor` refers to,
// waiting at most `bound` for another holder to let go (a bound of 0 takes
// only a lock that is free at once). True when it is held: it belongs to that
// open file and goes when its last descriptor is closed. False when it is
// not, with errno telling why: EWOULDBLOCK when another holder kept it for
// the whole bound.
//
// The wait sleeps in the kernel, woken as the holder lets go. It runs on a
// thread of its own, on a second descriptor of the same open file; when the
// bound passes, that thread is left waiting and lets go of the lock as soon
// as it gets it. Where no thread can be started, the lock is tried again
// every few milliseconds instead.
bool lockExclusivelyWithin(int descriptor, std::chrono::milliseconds bound);

}  // namespace dustlark
