// How a deletion is graded against the plan made for it.
#pragma once

#include "core/records/models.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dustlark::CleanupOutcomeAssessment {

// Nothing when the plan counted no files (absent) or as many as were removed;
// otherwise "Cleanup differed from the verified plan: planned N file(s),
// removed M. Review the remaining cache before trying again."
std::optional<std::string> discrepancyMessage(std::optional<std::int64_t> plannedFileCount, std::int64_t removedCount);

// `cleaned` when nothing failed and the removed count matches the plan's
// (or the plan counted nothing); `partial` otherwise.
MaintenanceEntryStatus status(std::optional<std::int64_t> plannedFileCount, std::int64_t removedCount,
                              std::int64_t failureCount);

}  // namespace dustlark::CleanupOutcomeAssessment
