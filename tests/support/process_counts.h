// What the test process itself holds at the moment: its threads and its open
// descriptors, counted from /proc/self.
#pragma once

#include <cstddef>

namespace dustlark::testing {

// The threads of this process (/proc/self/task).
std::size_t runningThreads();

// The descriptors open in this process (/proc/self/fd), not counting the one
// that counting them takes.
std::size_t openDescriptors();

}  // namespace dustlark::testing
