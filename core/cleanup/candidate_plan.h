// What the cleanup engine is about to do for one candidate: the folder, the
// sentence for the action, the expected size, the files it counted (the
// largest of them listed) and the paths the user protected. Two plans of the
// same disk state are equal field by field.
#pragma once

#include "core/records/models.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {

struct CandidatePlan {
    // The folder the plan acts on (its absolute path) or, for a tool without a
    // measured folder, the candidate's location text.
    std::string location;
    // The planned-action sentence.
    std::string action;
    // Bytes the plan expects to free.
    std::optional<std::int64_t> estimatedBytes;
    // Items the plan counted; absent when the tool chooses what to remove.
    std::optional<std::int64_t> fileCount;
    // At most 200 of the counted files, largest first.
    std::vector<MaintenanceDetail> details;
    // True when `details` holds fewer entries than `fileCount`.
    bool detailsTruncated = false;
    // True when a tool decides at cleanup time what to remove.
    bool toolSelectsItems = false;
    // True when the user may protect single files of this plan.
    bool supportsItemExclusions = false;
    // The paths the user protected for this cleanup, in ascending order.
    std::vector<std::string> protectedPaths;
    // The error that kept the plan from counting every file of `location`
    // (FilePreview::walkError), or 0.
    int walkError = 0;

    bool operator==(const CandidatePlan&) const = default;
};

}  // namespace dustlark
