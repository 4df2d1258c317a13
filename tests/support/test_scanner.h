// A scanner for a scratch home whose process and application checks answer
// from fixed lists instead of the live machine.
#pragma once

#include "core/system_scanner.h"
#include "tests/support/scratch_home.h"

#include <memory>
#include <string>
#include <vector>

namespace dustlark::testing {

// `openApplications` are the names of the applications that count as open;
// `processes` defaults to a provider for which nothing is in use.
SystemScanner makeTestScanner(const ScratchHome& home, const std::vector<std::string>& openApplications = {},
                              std::shared_ptr<const RunningProcessProvider> processes = nullptr);

}  // namespace dustlark::testing
