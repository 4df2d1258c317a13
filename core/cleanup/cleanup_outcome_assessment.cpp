/*
 * Grades a deletion by comparing the planned file count with the removed one; both functions treat
 * an absent plan count as agreement.
 */
#include "core/cleanup/cleanup_outcome_assessment.h"

namespace dustlark::CleanupOutcomeAssessment {

std::optional<std::string> discrepancyMessage(std::optional<std::int64_t> plannedFileCount, std::int64_t removedCount) {
    // A planned 0 is still a real count: planned 0 and removed 2 gives a message, while an absent
    // count does not.
    if (!plannedFileCount || *plannedFileCount == removedCount) return std::nullopt;
    return "Cleanup differed from the verified plan: planned " + std::to_string(*plannedFileCount) + " file" +
           (*plannedFileCount == 1 ? "" : "s") + ", removed " + std::to_string(removedCount) +
           ". Review the remaining cache before trying again.";
}

MaintenanceEntryStatus status(std::optional<std::int64_t> plannedFileCount, std::int64_t removedCount,
                              std::int64_t failureCount) {
    // Planned 3, removed 2 and no failures is still partial.
    const bool matchesPlan = !plannedFileCount || *plannedFileCount == removedCount;
    return failureCount == 0 && matchesPlan ? MaintenanceEntryStatus::cleaned : MaintenanceEntryStatus::partial;
}

}  // namespace dustlark::CleanupOutcomeAssessment
