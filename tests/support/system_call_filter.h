// A seccomp filter that makes chosen system calls fail, for tests that stand
// in for a file system failing in a way no test can make a real one fail.
#pragma once

#include <linux/filter.h>
#include <span>

namespace dustlark::testing {

// From now on, in the calling thread and the threads it starts later, the
// system calls of this machine's own architecture go through `program`, the
// instructions of a seccomp filter, which loads what it looks at itself;
// calls of any other architecture are allowed. It cannot be undone: call it
// in a child process. False when the system does not allow it.
bool filterSystemCalls(std::span<const sock_filter> program);

}  // namespace dustlark::testing
