/*
 * Checks the rules that decide which cleanup candidates may be selected and whether a selection
 * still matches an earlier plan. Scans are made up in memory and passed to CleanupSelectionSafety:
 * selectableIDs filters one scan, preservedIDs carries planned identifiers over to a later scan,
 * and isExactMatch compares a plan with the current selection. Nothing on disk is read or removed.
 */
#include "core/cleanup/cleanup_selection_safety.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dustlark {
namespace {

using IDs = std::set<std::string>;

// Only the identifier, safety level and blocked reason vary. The rest is the same for each
// candidate, defaultEnabled included, so a difference in the results must come from those three.
CleanupCandidate candidate(std::string id, SafetyLevel safety = SafetyLevel::safe,
                           std::optional<std::string> blockedReason = std::nullopt) {
    return CleanupCandidate{
        .id = std::move(id),
        .name = "Cache",
        .category = "Developer",
        .safety = safety,
        .reason = "Re-created on demand.",
        .location = "~/Library/Caches/x",
        .estimatedBytes = 1000,
        .measurementURL = std::nullopt,
        .action = CleanupAction::removeDirectory("/home/u/Library/Caches/x"),
        .defaultEnabled = true,
        .requiresClosedApp = std::nullopt,
        .blockedReason = std::move(blockedReason),
    };
}

// Each rejected candidate fails for one reason: a level of review, a level of protected, or a
// blocked reason on an otherwise safe item.
TEST(CleanupSelectionSafetyTest, OnlySafeUnblockedCandidatesAreSelectable) {
    const std::vector<CleanupCandidate> scan = {
        candidate("pip-cache"),
        candidate("adobe-media-cache", SafetyLevel::review),
        candidate("projects", SafetyLevel::protected_),
        candidate("npx-package:abc", SafetyLevel::safe, "A running process uses this package."),
        candidate("npm-cache"),
    };
    EXPECT_EQ(CleanupSelectionSafety::selectableIDs(scan), (IDs{"pip-cache", "npm-cache"}));
    EXPECT_TRUE(CleanupSelectionSafety::selectableIDs({}).empty());
}

TEST(CleanupSelectionSafetyTest, PreservedIDsKeepOnlyPlannedIDsThatAreStillSelectable) {
    // Three planned identifiers drop out in different ways: npm-cache now needs review, the npx
    // package is blocked, and gone-cache no longer appears in the scan.
    const IDs planned = {"pip-cache", "npm-cache", "npx-package:abc", "gone-cache"};
    const std::vector<CleanupCandidate> rescan = {
        candidate("pip-cache"), candidate("npm-cache", SafetyLevel::review),
        candidate("npx-package:abc", SafetyLevel::safe, "In use."),
        candidate("pnpm-store"),  // selectable, but never planned
    };
    EXPECT_EQ(CleanupSelectionSafety::preservedIDs(planned, rescan), (IDs{"pip-cache"}));
    EXPECT_TRUE(CleanupSelectionSafety::preservedIDs({}, rescan).empty());
}

TEST(CleanupSelectionSafetyTest, ExactMatchNeedsTheVeryPlannedSet) {
    const std::vector<CleanupCandidate> two = {candidate("pip-cache"), candidate("npm-cache")};
    struct Case {
        const char* what;
        // No plan and an empty plan are separate states, yet neither matches an empty selection,
        // so a match implies at least one planned item.
        std::optional<IDs> planned;
        std::vector<CleanupCandidate> selection;
        bool match;
    };
    const Case cases[] = {
        {"nothing planned", std::nullopt, two, false},
        {"nothing planned, nothing selected", std::nullopt, {}, false},
        {"empty plan, empty selection", IDs{}, {}, false},
        {"same set in another order", IDs{"npm-cache", "pip-cache"}, two, true},
        {"one more selected", IDs{"pip-cache"}, two, false},
        {"one fewer selected", IDs{"pip-cache", "npm-cache", "pnpm-store"}, two, false},
        {"another candidate", IDs{"pip-cache", "pnpm-store"}, two, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanupSelectionSafety::isExactMatch(c.planned, c.selection), c.match) << c.what;
}

TEST(CleanupSelectionSafetyTest, IdentifiersCompareByCanonicalEquivalence) {
    // Both strings read the same but differ in bytes: one has a single accented letter, the other
    // a plain e followed by a combining accent.
    const std::string composed = "playwright-browser:caf\u00e9";
    const std::string decomposed = "playwright-browser:cafe\u0301";

    // The answer keeps the planned spelling, not that of the new scan.
    EXPECT_EQ(CleanupSelectionSafety::preservedIDs({decomposed}, {candidate(composed)}), (IDs{decomposed}));
    EXPECT_TRUE(CleanupSelectionSafety::isExactMatch(IDs{composed}, {candidate(decomposed)}));
    // Two equivalent spellings count as one identifier, and the one listed first in the scan is
    // reported.
    EXPECT_EQ(CleanupSelectionSafety::selectableIDs({candidate(composed), candidate(decomposed)}), (IDs{composed}));
    // Equivalence does not mean ignoring accents: a plain e remains a different identifier.
    EXPECT_FALSE(CleanupSelectionSafety::isExactMatch(IDs{"playwright-browser:cafe"}, {candidate(composed)}));
}

}  // namespace
}  // namespace dustlark
