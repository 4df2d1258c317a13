// Running a reference tool (du, rm) beside the code a benchmark times.
#pragma once

#include "core/platform/child_process.h"

#include <string>
#include <vector>

namespace dustlark::bench {

// Runs `command` (its program first) in this process's environment; the
// program exits with 2, saying so, when the tool cannot run or fails.
ChildProcessResult runTool(const std::vector<std::string>& command);

}  // namespace dustlark::bench
