// What the test process itself runs at the moment: its threads, counted from
// /proc/self. (Its open descriptors: openDescriptorCount, in
// core/platform/descriptor_budget.h.)
#pragma once

#include <cstddef>

namespace dustlark::testing {

// The threads of this process (/proc/self/task). The first call starts and
// ends one thread before counting, so that the helper threads a runtime
// starts along with a program's first thread (ThreadSanitizer's) are counted
// from the start.
std::size_t runningThreads();

}  // namespace dustlark::testing
