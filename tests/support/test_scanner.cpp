/*
 * Puts together a SystemScanner from a safety policy on the scratch home, fixed process and
 * application lists and the real clock, and finds result rows by id.
 */
#include "tests/support/test_scanner.h"

#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"

#include <algorithm>

namespace dustlark::testing {

SystemScanner makeTestScanner(const ScratchHome& home, const std::vector<std::string>& openApplications,
                              std::shared_ptr<const RunningProcessProvider> processes) {
    if (!processes) processes = std::make_shared<FixedProcessProvider>();
    return SystemScanner(
        SafetyPolicy(home.root()), std::move(processes), [] { return std::chrono::system_clock::now(); },
        std::make_shared<FixedApplicationList>(FixedApplicationList::named(openApplications)));
}

// The pointer refers into the caller's vector and must not be used once that is destroyed or
// reallocated; with duplicate ids the first row wins.
const CleanupCandidate* findRow(const std::vector<CleanupCandidate>& candidates, const std::string& id) {
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&id](const CleanupCandidate& candidate) { return candidate.id == id; });
    return found == candidates.end() ? nullptr : &*found;
}

}  // namespace dustlark::testing
