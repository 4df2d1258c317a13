/*
 * Checks which scanned candidates an unattended cleanup may take: those that are safe, enabled by
 * default and not blocked, in the order of the scan.
 */
#include "agent/scheduled_cleanup_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dustlark {
namespace {

// The id is what the test compares; the three other parameters are the properties the selection
// decides on, and the remaining fields are filler.
CleanupCandidate candidate(std::string id, SafetyLevel safety, bool defaultEnabled,
                           std::optional<std::string> blockedReason = std::nullopt) {
    return CleanupCandidate{std::move(id),
                            "Cache",
                            "Developer",
                            safety,
                            "Re-created on demand.",
                            "~/x",
                            10,
                            std::nullopt,
                            CleanupAction::removeDirectory("/home/u/x"),
                            defaultEnabled,
                            std::nullopt,
                            std::move(blockedReason)};
}

TEST(ScheduledCleanupSelectionTest, KeepsSafeDefaultUnblockedCandidatesInScanOrder) {
    // Each rejected candidate fails on a single property, so dropping any one condition would let
    // an extra id through. The two accepted ones stand first and last, which shows that order is
    // kept.
    const std::vector<CleanupCandidate> scan = {
        candidate("pip-cache", SafetyLevel::safe, true),
        candidate("npx-package:opt-in", SafetyLevel::safe, false),
        candidate("adobe-media-cache", SafetyLevel::review, true),
        candidate("npx-package:in-use", SafetyLevel::safe, true, "A running process uses it."),
        candidate("projects", SafetyLevel::protected_, true),
        candidate("npm-cache", SafetyLevel::safe, true),
    };
    std::vector<std::string> ids;
    for (const auto& chosen : ScheduledCleanupSelection::candidates(scan)) ids.push_back(chosen.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"pip-cache", "npm-cache"}));
    // An empty scan gives an empty selection.
    EXPECT_TRUE(ScheduledCleanupSelection::candidates({}).empty());
}

}  // namespace
}  // namespace dustlark
