/*
 * Narrows a scan's candidates to those that pass three conditions at once, copying them and
 * leaving the input as it was.
 */
#include "agent/scheduled_cleanup_selection.h"

#include <algorithm>
#include <iterator>

namespace dustlark::ScheduledCleanupSelection {

std::vector<CleanupCandidate> candidates(const std::vector<CleanupCandidate>& from) {
    std::vector<CleanupCandidate> chosen;
    std::copy_if(from.begin(), from.end(), std::back_inserter(chosen), [](const CleanupCandidate& candidate) {
        return candidate.safety == SafetyLevel::safe && candidate.defaultEnabled && !candidate.blockedReason;
    });
    return chosen;
}

}  // namespace dustlark::ScheduledCleanupSelection
