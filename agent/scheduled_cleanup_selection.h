// The candidates that the maintenance agent cleans without asking anyone:
// the same choice for its dry run, its manual cleanup and its scheduled one.
#pragma once

#include "core/records/models.h"

#include <vector>

namespace dustlark::ScheduledCleanupSelection {

// The candidates, in their order, that are safe, enabled by default and not
// blocked.
std::vector<CleanupCandidate> candidates(const std::vector<CleanupCandidate>& from);

}  // namespace dustlark::ScheduledCleanupSelection
