/*
 * Pins down when CleanupPlanSafety::isEquivalent accepts a second dry run as the plan that was
 * reviewed. Small builders make a two-entry plan, and each test alters copies of it and compares
 * the two reports. Argument order matters: the reviewed report comes first, the verification
 * second. The optional third argument maps candidate IDs to protected paths, which are taken out
 * of the reviewed side before comparing, while the verification must already lack those files and
 * list the paths as protected.
 */
#include "core/cleanup/cleanup_plan_safety.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dustlark {
namespace {

using namespace std::chrono_literals;

// Fixed times keep the results independent of the clock.
const Date reviewTime = Date{} + 1'700'000'000s;
const Date fileTime = Date{} + 1'690'000'000s;

// Gives each file the same modification time, so a date differs between two plans just where a
// test sets it.
MaintenanceDetail detail(std::string path, std::int64_t bytes) {
    return MaintenanceDetail{std::move(path), bytes, fileTime};
}

// A planned folder cleanup of two files, A (10 bytes) and B (20 bytes).
MaintenanceEntry plannedEntry(std::string candidateID = "pip-cache") {
    // The totals agree with the details: 10 + 20 = 30 bytes in 2 files. A test that takes a file
    // out therefore has to lower the estimate and the file count along with the list.
    return MaintenanceEntry(std::move(candidateID), "pip cache", MaintenanceEntryStatus::planned,
                            "Would remove 2 file(s) totaling about 30 bytes. No files changed.", 0,
                            "~/Library/Caches/pip", "Empty the approved cache folder.", 30, 2,
                            {detail("/home/u/Library/Caches/pip/A", 10), detail("/home/u/Library/Caches/pip/B", 20)},
                            false, true, {});
}

// A command entry: no file count, no details.
MaintenanceEntry commandEntry() {
    return MaintenanceEntry("npm-cache", "npm cache", MaintenanceEntryStatus::planned, "Run npm. No files changed.", 0,
                            "~/.npm/_cacache", "Run npm cache clean --force.", 5000, std::nullopt, {}, false, false,
                            {});
}

// The start time is a parameter so that a test can shift a whole run; the end follows two seconds
// later.
MaintenanceReport dryRun(std::vector<MaintenanceEntry> entries, Date at = reviewTime) {
    return MaintenanceReport{at, at + 2s, true, std::move(entries), 0};
}

// The second report lists its entries in reverse, so a comparison by position would fail here.
// Entries have to be paired by candidate ID.
TEST(CleanupPlanSafetyTest, IdenticalPlansAreEquivalentWhateverTheirIdentitiesTextsAndTimes) {
    const MaintenanceReport reviewed = dryRun({plannedEntry(), commandEntry()});

    MaintenanceEntry renamed = plannedEntry();  // a fresh entry identifier
    renamed.name = "Another name";
    renamed.message = "Another message";
    // Bytes reclaimed and the filesystem delta below describe the outcome of a run, not what it
    // plans to remove, so they must not count.
    renamed.reclaimedBytes = 99;
    MaintenanceReport verification = dryRun({commandEntry(), renamed}, reviewTime + 1h);  // other order, other times
    verification.filesystemDeltaBytes = 12;

    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(reviewed, verification));
}

TEST(CleanupPlanSafetyTest, OnlyTwoDryRunsCanBeEquivalent) {
    const MaintenanceReport plan = dryRun({plannedEntry()});
    // A copy keeps the entries equal, which leaves the dryRun flag as the sole reason for refusal,
    // even when a real run is compared with itself.
    MaintenanceReport realRun = plan;
    realRun.dryRun = false;
    EXPECT_FALSE(CleanupPlanSafety::isEquivalent(realRun, plan));
    EXPECT_FALSE(CleanupPlanSafety::isEquivalent(plan, realRun));
    EXPECT_FALSE(CleanupPlanSafety::isEquivalent(realRun, realRun));
    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(dryRun({}), dryRun({})));
}

TEST(CleanupPlanSafetyTest, AnyChangeInWhatWouldBeRemovedMakesThePlansDifferent) {
    struct Case {
        const char* what;
        std::function<void(std::vector<MaintenanceEntry>&)> change;
    };
    // Index 0 is the pip entry with its files, index 1 the npm command. Most changes leave related
    // values alone: "file size" turns 20 into 21 while the estimate stays 30, so a check of the
    // totals alone would miss it.
    const Case cases[] = {
        {"file size", [](auto& e) { e[0].details[1].bytes = 21; }},
        {"file date", [](auto& e) { e[0].details[0].modifiedAt = fileTime + 1s; }},
        {"file date gone", [](auto& e) { e[0].details[0].modifiedAt = std::nullopt; }},
        {"file path", [](auto& e) { e[0].details[0].path = "/home/u/Library/Caches/pip/C"; }},
        {"file added", [](auto& e) { e[0].details.push_back(detail("/home/u/Library/Caches/pip/C", 1)); }},
        {"planned action", [](auto& e) { e[1].plannedAction = "Run npm cache verify."; }},
        {"location", [](auto& e) { e[1].location = "~/.npm"; }},
        {"status", [](auto& e) { e[1].status = MaintenanceEntryStatus::skipped; }},
        {"estimate", [](auto& e) { e[1].estimatedBytes = 5001; }},
        {"estimate gone", [](auto& e) { e[1].estimatedBytes = std::nullopt; }},
        {"file count", [](auto& e) { e[0].fileCount = 3; }},
        {"item exclusions", [](auto& e) { e[0].supportsItemExclusions = false; }},
        {"protected path", [](auto& e) { e[0].protectedPaths = {"/home/u/Library/Caches/pip/Z"}; }},
        {"candidate", [](auto& e) { e[1].candidateID = "pnpm-store"; }},
        {"one candidate more", [](auto& e) { e.push_back(plannedEntry("pnpm-store")); }},
        {"one candidate fewer", [](auto& e) { e.pop_back(); }},
    };
    const MaintenanceReport reviewed = dryRun({plannedEntry(), commandEntry()});
    for (const Case& c : cases) {
        // Rebuilt for each case, so that an earlier change cannot hide that a later one goes
        // unnoticed.
        std::vector<MaintenanceEntry> entries = {plannedEntry(), commandEntry()};
        c.change(entries);
        EXPECT_FALSE(CleanupPlanSafety::isEquivalent(reviewed, dryRun(entries))) << c.what;
        // The reviewed side's protected paths are replaced by the exclusions, so that one change counts
        // only on the verification side.
        if (std::string(c.what) != "protected path") {
            // The swapped order catches a comparison that walks one side only and overlooks an
            // extra file or candidate on the other.
            EXPECT_FALSE(CleanupPlanSafety::isEquivalent(dryRun(entries), reviewed)) << c.what;
        }
    }
}

TEST(CleanupPlanSafetyTest, ProtectedFilesAreTakenOutOfTheReviewedPlan) {
    const std::string fileB = "/home/u/Library/Caches/pip/B";
    const std::map<std::string, std::set<std::string>> protectB = {{"pip-cache", {fileB}}};
    const MaintenanceReport reviewed = dryRun({plannedEntry(), commandEntry()});

    // What the reviewed plan should become once B is out: 30 - 20 = 10 bytes, 2 - 1 = 1 file, and
    // B listed as protected.
    MaintenanceEntry verifiedPip = plannedEntry();
    verifiedPip.details = {detail("/home/u/Library/Caches/pip/A", 10)};
    verifiedPip.estimatedBytes = 10;
    verifiedPip.fileCount = 1;
    verifiedPip.protectedPaths = {fileB};
    const MaintenanceReport verification = dryRun({verifiedPip, commandEntry()});

    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(reviewed, verification, protectB));
    EXPECT_FALSE(CleanupPlanSafety::isEquivalent(reviewed, verification)) << "no exclusions given";

    // A reviewed plan that was itself made with the protection loses nothing more.
    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(verification, verification, protectB));

    // The verification run must record the protection.
    MaintenanceEntry unrecorded = verifiedPip;
    // Files and totals still match the reduced plan, so the missing protected path alone must
    // cause the refusal.
    unrecorded.protectedPaths = {};
    EXPECT_FALSE(CleanupPlanSafety::isEquivalent(reviewed, dryRun({unrecorded, commandEntry()}), protectB));
}

TEST(CleanupPlanSafetyTest, AnExclusionThatListsNoFileChangesOnlyTheProtectedPaths) {
    const std::string elsewhere = "/home/u/Library/Caches/pip/deep/unlisted";
    MaintenanceEntry verified = plannedEntry();
    verified.protectedPaths = {elsewhere};
    // The path matches no listed file, so the reviewed side keeps its 30 bytes and 2 files and
    // just gains the protected path. An exclusion for a candidate outside the plan has no effect.
    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(dryRun({plannedEntry()}), dryRun({verified}),
                                                {{"pip-cache", {elsewhere}}, {"not-in-the-plan", {"/x"}}}));
}

TEST(CleanupPlanSafetyTest, ReducedSizesStopAtZero) {
    MaintenanceEntry reviewed = plannedEntry();
    // The sizes of A and B together overflow a signed 64-bit integer, so the amount to subtract
    // cannot be a plain sum. C is not excluded and must survive the reduction.
    reviewed.details = {detail("/p/A", std::numeric_limits<std::int64_t>::max()),
                        detail("/p/B", std::numeric_limits<std::int64_t>::max()), detail("/p/C", 5)};
    reviewed.estimatedBytes = 100;
    // Taking out two files would give 1 - 2 = -1; the expected count is 0, just as the estimate of
    // 100 ends at 0.
    reviewed.fileCount = 1;  // fewer than the files that leave

    MaintenanceEntry verified = plannedEntry();
    verified.details = {detail("/p/C", 5)};
    verified.estimatedBytes = 0;
    verified.fileCount = 0;
    verified.protectedPaths = {"/p/B", "/p/A"};  // compared sorted

    EXPECT_TRUE(
        CleanupPlanSafety::isEquivalent(dryRun({reviewed}), dryRun({verified}), {{"pip-cache", {"/p/A", "/p/B"}}}));
}

TEST(CleanupPlanSafetyTest, TruncatedFileListsCompareWithoutTheirFiles) {
    MaintenanceEntry reviewed = plannedEntry();
    // With both lists cut short, differing files are no evidence of a different plan. The estimate
    // and count are still equal here.
    reviewed.detailsTruncated = true;
    MaintenanceEntry otherFiles = reviewed;
    otherFiles.details = {detail("/home/u/Library/Caches/pip/other", 1)};
    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(dryRun({reviewed}), dryRun({otherFiles})));

    // Protecting a file brought the verification under the limit: not the plan the user saw.
    MaintenanceEntry complete = plannedEntry();
    // These values are what removing B from the reviewed entry yields, 10 bytes and 1 file. The
    // remaining difference is detailsTruncated, which plannedEntry leaves false, and that must be
    // enough to refuse.
    complete.details = {detail("/home/u/Library/Caches/pip/A", 10)};
    complete.estimatedBytes = 10;
    complete.fileCount = 1;
    complete.protectedPaths = {"/home/u/Library/Caches/pip/B"};
    EXPECT_FALSE(CleanupPlanSafety::isEquivalent(dryRun({reviewed}), dryRun({complete}),
                                                 {{"pip-cache", {"/home/u/Library/Caches/pip/B"}}}));
}

TEST(CleanupPlanSafetyTest, TextsCompareByCanonicalEquivalence) {
    // Both spellings display the same é, one as a single code point and one as e plus a combining
    // accent, so their bytes differ and a plain string comparison would call them different.
    const std::string composed = "/home/u/Library/Caches/pip/caf\u00e9";
    const std::string decomposed = "/home/u/Library/Caches/pip/cafe\u0301";

    MaintenanceEntry reviewed = plannedEntry();
    reviewed.details.push_back(detail(composed, 7));
    reviewed.estimatedBytes = 37;
    reviewed.fileCount = 3;

    MaintenanceEntry sameFiles = reviewed;
    sameFiles.details.back().path = decomposed;
    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(dryRun({reviewed}), dryRun({sameFiles})));

    // A protection spelled the other way still takes the file out.
    MaintenanceEntry verified = plannedEntry();
    // The exclusion uses the decomposed spelling while the reviewed file and this record use the
    // composed one. It must match both: the file leaves, giving 37 - 7 = 30 bytes and 3 - 1 = 2
    // files, and the protected paths still compare equal.
    verified.protectedPaths = {composed};
    EXPECT_TRUE(CleanupPlanSafety::isEquivalent(dryRun({reviewed}), dryRun({verified}), {{"pip-cache", {decomposed}}}));
}

}  // namespace
}  // namespace dustlark
