// Spreading independent pieces of read-only work (the measuring of npx
// installs, the planning of a dry run's candidates) over a few threads while
// the caller waits, so that their waits on the disk and the process table
// overlap. Results go into slots by index, so their order stays the callers'.
#pragma once

#include <cstddef>
#include <functional>

namespace dustlark::WorkSharing {

// Calls `work(index)` once for every index below `count`, on up to
// FolderWalkWorkers::count() threads, the caller's included, and returns when
// every call has returned. Calls for different indexes may run at the same
// time. When no thread can be started the caller makes every call itself. An
// exception thrown by a call is thrown again here once the others are done.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace dustlark::WorkSharing
