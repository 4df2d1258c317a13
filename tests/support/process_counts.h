// What the test process itself holds at the moment: its threads and its open
// descriptors, counted from /proc/self.
#pragma once

#include <cstddef>

namespace dustlark::testing {

// The threads of this process (/proc/self/task). The first call starts and
// ends one thread before counting, so that the helper threads a runtime
// starts along with a program's first thread (ThreadSanitizer's) are counted
// from the start.
std::size_t runningThreads();

// The descriptors open in this process (/proc/self/fd), not counting the one
// that counting them takes.
std::size_t openDescriptors();

}  // namespace dustlark::testing
