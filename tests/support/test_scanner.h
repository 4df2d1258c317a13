// A scanner for a scratch home whose process and application checks answer
// from fixed lists instead of the live machine.
#pragma once

#include "core/scanning/system_scanner.h"
#include "tests/support/scratch_home.h"

#include <memory>
#include <string>
#include <vector>

namespace dustlark::testing {

// `openApplications` are the names of the applications that count as open;
// `processes` defaults to a provider for which nothing is in use.
SystemScanner makeTestScanner(const ScratchHome& home, const std::vector<std::string>& openApplications = {},
                              std::shared_ptr<const RunningProcessProvider> processes = nullptr);

// The row with `id` among `candidates`, or null.
const CleanupCandidate* findRow(const std::vector<CleanupCandidate>& candidates, const std::string& id);

}  // namespace dustlark::testing
