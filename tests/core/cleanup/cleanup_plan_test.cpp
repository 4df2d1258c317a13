/*
 * Checks how cleanup plans are worked out, mostly on real files in a scratch home. A test lays out
 * files, wraps a CleanupAction in a candidate, lets CleanupPlanning::detailedPlan walk the folder
 * under a SafetyPolicy for that home, and compares the count, bytes, listed details and flags of
 * the plan. Expected sizes are read back with allocatedBytes, because plans report allocated space
 * and not the length asked of makeFile. Two tests touch no files: one feeds retainLargest
 * directly, the other compares action sentences. The last test lowers the descriptor limit of the
 * whole process and restores it before checking results.
 */
#include "core/cleanup/cleanup_plan.h"

#include "core/cleanup/file_preview.h"
#include "core/platform/work_sharing.h"
#include "core/scanning/system_facts.h"
#include "tests/support/deep_folder_chain.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::allocatedBytes;
using testing::ScratchHome;
using namespace std::chrono_literals;

// Keeps the order of the details, so comparing the result checks the listing order as well as
// which files are listed.
std::vector<std::string> pathsOf(const std::vector<MaintenanceDetail>& details) {
    std::vector<std::string> paths;
    for (const MaintenanceDetail& detail : details) paths.push_back(detail.path);
    return paths;
}

// The location "~/somewhere" and the estimate of 4321 bytes match nothing on disk, so a plan that
// shows them must have fallen back on the candidate instead of measuring. The measured folder
// starts out empty; tests of tool commands set it afterwards.
CleanupCandidate candidate(std::string id, CleanupAction action) {
    return CleanupCandidate{std::move(id),     "Item",        "Category",         SafetyLevel::safe,
                            "Reason",          "~/somewhere", std::int64_t{4321}, std::nullopt,
                            std::move(action), true,          std::nullopt,       std::nullopt};
}

CleanupCandidate codexCache(const ScratchHome& home) {
    return candidate("codex-cache", CleanupAction::removeDirectory(home.path("Library/Caches/Codex")));
}

// The list is not sorted while it fills: a newcomer takes over the slot of the entry it replaces,
// which is why the test can check positions 10 and 20 by index.
TEST(RetainLargestTest, FillsToTwoHundredThenReplacesOnlyTheFirstStrictlySmaller) {
    std::vector<MaintenanceDetail> kept;
    for (int index = 0; index < 200; ++index) {
        // Two details share the smallest size, 100 bytes: indices 10 and 20.
        const std::int64_t bytes = index == 10 || index == 20 ? 100 : 1000 + index;
        // The other 198 entries hold 1000 to 1199 bytes, so the two of 100 bytes are the only ones
        // the later calls could push out.
        CleanupPlanning::retainLargest({"/f" + std::to_string(index), bytes, std::nullopt}, kept);
    }
    ASSERT_EQ(kept.size(), 200u);

    // A tie with the smallest entry changes nothing: 100 is not strictly more than 100, so the
    // newcomer is dropped and the entries already held stay.
    CleanupPlanning::retainLargest({"/same", 100, std::nullopt}, kept);
    EXPECT_EQ(kept.size(), 200u);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const auto& d) { return d.path == "/same"; }), 0);

    // One byte more is enough. Both 100-byte entries are smaller than 101, and the earlier one, at
    // index 10, gives way while /f20 stays.
    CleanupPlanning::retainLargest({"/bigger", 101, std::nullopt}, kept);
    EXPECT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept[10].path, "/bigger");
    EXPECT_EQ(kept[20].path, "/f20");
}

TEST(CleanupPlanTest, KeepsTheTwoHundredLargestOfManyFilesInDetailOrder) {
    ScratchHome home;
    // The folder goes by index % 7 and the size by index % 5. As 5 and 7 share no factor, each of
    // the seven folders gets files of all five sizes, and the largest cannot be found by reading
    // one folder.
    for (int index = 0; index < 350; ++index) {
        // Five allocation sizes, 70 files each.
        home.makeFile("Library/Caches/Codex/d" + std::to_string(index % 7) + "/f" + std::to_string(index),
                      static_cast<std::size_t>(index % 5 + 1) * 4096);
    }
    // Of the 200 places, 70 go to the files of five blocks, 70 to those of four and the remaining
    // 60 to files of three, so the smallest size listed is that of f2 (2 % 5 + 1 = 3), which lies
    // in d2.
    const std::int64_t smallestKept = allocatedBytes(home.path("Library/Caches/Codex/d2/f2"));  // 3 × 4096

    const CandidatePlan plan = CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home), {});
    // The count covers the whole folder, while the details stop at 200; the truncation flag tells
    // a reader that the two differ.
    EXPECT_EQ(plan.fileCount, 350);
    ASSERT_EQ(plan.details.size(), 200u);
    EXPECT_TRUE(plan.detailsTruncated);
    // The comparison looks at sizes alone, so equal neighbours pass in either order here; how ties
    // are ordered has a test of its own.
    EXPECT_TRUE(std::is_sorted(plan.details.begin(), plan.details.end(),
                               [](const auto& left, const auto& right) { return left.bytes > right.bytes; }));
    EXPECT_EQ(plan.details.back().bytes, smallestKept);
    for (const MaintenanceDetail& detail : plan.details) {
        EXPECT_EQ(detail.bytes, allocatedBytes(detail.path)) << detail.path;
        EXPECT_TRUE(detail.modifiedAt.has_value());
    }
    // A second walk, independent of the planner, adds up all 350 files. The estimate must include
    // the 150 that did not make the list, not just the sum of the details.
    std::int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home.path("Library/Caches/Codex"))) {
        if (entry.is_regular_file()) total += allocatedBytes(entry.path());
    }
    EXPECT_EQ(plan.estimatedBytes, total);
    // Plans of one disk state are equal field by field.
    EXPECT_EQ(plan, CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home), {}));
}

// The boundary of the cap: a full list that left nothing out must not be reported as truncated.
TEST(CleanupPlanTest, ExactlyTwoHundredFilesAreAllListed) {
    ScratchHome home;
    for (int index = 0; index < 200; ++index) home.makeFile("Library/Caches/Codex/f" + std::to_string(index), 10);
    const CandidatePlan plan = CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home), {});
    EXPECT_EQ(plan.fileCount, 200);
    EXPECT_EQ(plan.details.size(), 200u);
    EXPECT_FALSE(plan.detailsTruncated);
}

TEST(CleanupPlanTest, CountsEveryFileOfADeepTree) {
    ScratchHome home;
    // Deeper than the number of folders the walk keeps open at once, with a
    // file and a side folder beside every folder on the way down; the folder
    // decides whether a side folder is listed before or after the way down.
    fs::path relative = "Library/Caches/Codex";
    // Each round leaves two files, f in the current folder and g in its side folder, then goes one
    // level down: 150 rounds make the 300 files expected below.
    for (int depth = 0; depth < 150; ++depth) {
        home.makeFile(relative / "f", 1);
        home.makeFile(relative / ("s" + std::to_string(depth)) / "g", 1);
        relative /= "d";
    }
    const CandidatePlan plan = CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home), {});
    EXPECT_EQ(plan.fileCount, 300);
}

TEST(CleanupPlanTest, EqualSizesAreListedInCaseInsensitivePathOrder) {
    ScratchHome home;
    for (const char* name : {"c.bin", "B2.bin", "b.bin", "A.bin", "a1.bin"}) {
        home.makeFile(fs::path("Library/Caches/Codex") / name, 10);
    }
    const std::string folder = home.path("Library/Caches/Codex").native() + "/";
    const CandidatePlan plan = CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home), {});
    EXPECT_EQ(pathsOf(plan.details), (std::vector<std::string>{folder + "A.bin", folder + "a1.bin", folder + "b.bin",
                                                               folder + "B2.bin", folder + "c.bin"}));
}

TEST(CleanupPlanTest, ProtectedFilesAreNeitherCountedNorListedButNamed) {
    ScratchHome home;
    const fs::path kept = home.makeFile("Library/Caches/Codex/keep.bin", 5000);
    const fs::path gone = home.makeFile("Library/Caches/Codex/sub/gone.bin", 5000);
    const std::string outside = home.path("Documents/notes.txt").native();

    // The second protected path reaches keep.bin by way of sub/.., so it matches only if the
    // planner resolves the dots before comparing. The first lies outside the cache folder and must
    // not affect the count.
    const CandidatePlan plan =
        CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home),
                                      {outside, home.path("Library/Caches/Codex/sub/../keep.bin").native()});
    EXPECT_EQ(plan.fileCount, 1);
    EXPECT_EQ(pathsOf(plan.details), std::vector<std::string>{gone.native()});
    EXPECT_EQ(plan.estimatedBytes, allocatedBytes(gone));
    // All given paths, in ascending order, whether inside the folder or not.
    EXPECT_EQ(plan.protectedPaths,
              (std::vector<std::string>{home.path("Library/Caches/Codex/sub/../keep.bin").native(), outside}));
    // Removing a folder's contents goes file by file, so single files can be held back;
    // toolSelectsItems stays false because no outside tool does the choosing.
    EXPECT_TRUE(plan.supportsItemExclusions);
    EXPECT_FALSE(plan.toolSelectsItems);
    EXPECT_EQ(plan.location, home.path("Library/Caches/Codex").native());
    // Planning is a dry run, and the protected file must still be there afterwards.
    EXPECT_TRUE(fs::exists(kept));
}

TEST(CleanupPlanTest, AgedFilesPlanCountsOnlyFilesOlderThanTheCutoff) {
    ScratchHome home;
    const auto now = std::chrono::system_clock::now();
    const fs::path old = home.makeFile("Library/Caches/Homebrew/old.tar.gz", 100);
    const fs::path recent = home.makeFile("Library/Caches/Homebrew/downloads/recent.tar.gz", 100);
    const fs::path link = home.makeSymlink("Library/Caches/Homebrew/old-link", old);
    // With a cutoff of 30 days, the file of 31 days is in and the one a minute short of 30 days is
    // out. That minute leaves room for the time that passes between reading the clock here and the
    // planner working out its own cutoff.
    testing::setModificationTime(old, now - 24h * 31);
    testing::setModificationTime(recent, now - 24h * 30 + 1min);
    // The link is dated 300 days back, so a plan that went by age alone would count two entries;
    // it is left out for not being a regular file.
    testing::setModificationTime(link, now - 24h * 300);

    const CandidatePlan plan = CleanupPlanning::detailedPlan(
        SafetyPolicy(home.root()),
        candidate("homebrew-cache", CleanupAction::removeFilesOlderThan(home.path("Library/Caches/Homebrew"), 30)), {});
    EXPECT_EQ(plan.action, "Delete only regular cache files last modified more than 30 days ago.");
    EXPECT_EQ(plan.fileCount, 1);
    EXPECT_EQ(pathsOf(plan.details), std::vector<std::string>{old.native()});
    EXPECT_TRUE(plan.supportsItemExclusions);
}

// Links in an ordinary cache folder stay out of the count altogether, so one file counted and one
// listed leaves nothing truncated. Developer children differ: there a link adds to the count.
TEST(CleanupPlanTest, LinksAreNeitherCountedNorFollowedInCacheFolders) {
    ScratchHome home;
    home.makeFile("elsewhere/big.bin", 50000);
    home.makeFile("Library/Caches/Codex/own.bin", 10);
    home.makeSymlink("Library/Caches/Codex/to-folder", home.path("elsewhere"));
    home.makeSymlink("Library/Caches/Codex/to-file", home.path("elsewhere/big.bin"));

    const CandidatePlan plan = CleanupPlanning::detailedPlan(SafetyPolicy(home.root()), codexCache(home), {});
    EXPECT_EQ(plan.fileCount, 1);
    EXPECT_FALSE(plan.detailsTruncated);
}

// Both folders really hold a file of 100 bytes, so the zeros show that the planner refused to
// look, not that there was nothing to find.
TEST(CleanupPlanTest, FoldersReachedThroughALinkOrProtectedPlanNothing) {
    ScratchHome home;
    home.makeFile("real/Codex/file.bin", 100);
    home.makeFile("Documents/cache/file.bin", 100);
    // Library/Caches becomes a link, so Library/Caches/Codex leads to real/Codex. The link sits
    // above the folder asked for, which shows that parent folders are checked as well as the last
    // one.
    home.makeSymlink("Library/Caches", home.path("real"));
    const SafetyPolicy policy(home.root());

    for (const fs::path& folder : {home.path("Library/Caches/Codex"), home.path("Documents/cache")}) {
        const CandidatePlan plan =
            CleanupPlanning::detailedPlan(policy, candidate("codex-cache", CleanupAction::removeDirectory(folder)), {});
        EXPECT_EQ(plan.fileCount, 0) << folder;
        EXPECT_EQ(plan.estimatedBytes, 0) << folder;
        EXPECT_TRUE(plan.details.empty()) << folder;
    }
}

// The previewed folder itself is allowed, but the policy protects mcp-chrome inside it. The walk
// has to ask about folders on its way down, not just about its starting point.
TEST(CleanupPlanTest, ProtectedFoldersBelowAPreviewedFolderAreNotEntered) {
    ScratchHome home;
    home.makeFile("Library/Caches/ms-playwright/mcp-chrome/profile.db", 100);
    const fs::path counted = home.makeFile("Library/Caches/ms-playwright/chromium-1/file.bin", 100);
    const CandidatePlan plan = CleanupPlanning::detailedPlan(
        SafetyPolicy(home.root()),
        candidate("some-cache", CleanupAction::removeDirectory(home.path("Library/Caches/ms-playwright"))), {});
    EXPECT_EQ(plan.fileCount, 1);
    EXPECT_EQ(pathsOf(plan.details), std::vector<std::string>{counted.native()});
}

// A developer child is removed whole, links included. For that reason its plan counts the link,
// offers no exclusions, and still counts index.js although the test passes that file as protected.
TEST(CleanupPlanTest, DeveloperChildrenCountTheirLinksAndTakeNoProtectedPaths) {
    ScratchHome home;
    const std::string id = "npx-package:0123456789abcdef";
    const fs::path package = home.path(".npm/_npx/0123456789abcdef");
    const fs::path file = home.makeFile(".npm/_npx/0123456789abcdef/node_modules/pkg/index.js", 300);
    home.makeFile("elsewhere/target.js", 9000);
    home.makeSymlink(".npm/_npx/0123456789abcdef/node_modules/.bin", home.path("elsewhere"));

    const CandidatePlan plan = CleanupPlanning::detailedPlan(
        SafetyPolicy(home.root()), candidate(id, CleanupAction::removeDirectory(package)), {file.native()});
    EXPECT_EQ(plan.action, "Delete this folder, including links inside it (links are removed, never followed).");
    EXPECT_EQ(plan.location, package.native());
    EXPECT_EQ(plan.fileCount, 2);
    // The link adds one to the count but nothing to the bytes, and the 9000-byte file behind it is
    // not measured.
    EXPECT_EQ(plan.estimatedBytes, allocatedBytes(file));
    EXPECT_EQ(pathsOf(plan.details), std::vector<std::string>{file.native()});
    // The link is counted but never listed.
    EXPECT_TRUE(plan.detailsTruncated);
    EXPECT_FALSE(plan.supportsItemExclusions);
    EXPECT_TRUE(plan.protectedPaths.empty());
}

// Three outcomes for candidates that remove no folder themselves: npm and pip are planned from
// their measured folder, pnpm and Docker from the candidate's estimate, and an empty action from
// the estimate without any tool.
TEST(CleanupPlanTest, ToolCommandsPlanTheirMeasuredFolderOrTheEstimate) {
    ScratchHome home;
    const fs::path npmCache = home.path(".npm/_cacache");
    const fs::path blob = home.makeFile(".npm/_cacache/content-v2/blob", 7000);
    home.makeFile("Library/Caches/pip/http/wheel", 3000);
    const SafetyPolicy policy(home.root());
    const std::set<std::string> protectedPaths{home.path("elsewhere/b").native(), home.path("elsewhere/a").native()};

    CleanupCandidate npm =
        candidate("npm-cache", CleanupAction::runCommand({"/usr/bin/npm", {"cache", "clean", "--force"}}));
    npm.measurementURL = npmCache;
    const CandidatePlan npmPlan = CleanupPlanning::detailedPlan(policy, npm, protectedPaths);
    EXPECT_EQ(npmPlan.location, npmCache.native());
    EXPECT_EQ(npmPlan.action, "Ask npm to clear its re-downloadable content cache.");
    EXPECT_EQ(npmPlan.fileCount, 1);
    EXPECT_EQ(pathsOf(npmPlan.details), std::vector<std::string>{blob.native()});
    EXPECT_EQ(npmPlan.estimatedBytes, allocatedBytes(blob));
    // npm clears its whole cache, so the files found are the ones expected to go and the tool
    // makes no selection. Protected paths are still named in the plan, though single files cannot
    // be excluded.
    EXPECT_FALSE(npmPlan.toolSelectsItems);
    EXPECT_FALSE(npmPlan.supportsItemExclusions);
    EXPECT_EQ(npmPlan.protectedPaths,
              (std::vector<std::string>{home.path("elsewhere/a").native(), home.path("elsewhere/b").native()}));

    CleanupCandidate pip =
        candidate("pip-cache", CleanupAction::runCommand({"/usr/bin/python3", {"-m", "pip", "cache", "purge"}}));
    pip.measurementURL = home.path("Library/Caches/pip");
    EXPECT_EQ(CleanupPlanning::detailedPlan(policy, pip, {}).fileCount, 1);

    // A measured folder that is itself a link (moved to another disk) is not
    // read through the link, and its plan does not fail for it.
    home.makeFile("moved/pip/http/wheel", 3000);
    fs::create_directory_symlink(home.path("moved/pip"), home.path("Library/Caches/linked-pip"));
    pip.measurementURL = home.path("Library/Caches/linked-pip");
    const CandidatePlan linkedPlan = CleanupPlanning::detailedPlan(policy, pip, {});
    EXPECT_EQ(linkedPlan.fileCount, 0);
    EXPECT_EQ(linkedPlan.walkError, 0);

    CleanupCandidate pnpm =
        candidate("pnpm-store", CleanupAction::runCommand({"/usr/local/bin/pnpm", {"store", "prune"}}));
    // pnpm is given a folder that does hold a file, yet its plan must ignore it: the command
    // prunes only part of the store, so listing the folder would promise too much.
    pnpm.measurementURL = npmCache;
    const CleanupCandidate docker = candidate(
        "docker-builder-cache", CleanupAction::runCommand({"/usr/bin/docker", {"builder", "prune", "--force"}}));
    for (const CleanupCandidate& tool : {pnpm, docker}) {
        const CandidatePlan plan = CleanupPlanning::detailedPlan(policy, tool, {});
        EXPECT_EQ(plan.location, "~/somewhere");
        EXPECT_EQ(plan.estimatedBytes, 4321);
        // An absent count means the number of files is not known, which is different from the zero
        // reported for a folder that was examined and yielded none.
        EXPECT_FALSE(plan.fileCount.has_value());
        EXPECT_TRUE(plan.details.empty());
        EXPECT_TRUE(plan.toolSelectsItems);
        EXPECT_FALSE(plan.supportsItemExclusions);
    }

    // Protected paths are passed in but not repeated in the plan, as there is nothing they could
    // be kept from. A false toolSelectsItems sets this case apart from pnpm and Docker, which use
    // the same estimate.
    const CandidatePlan none =
        CleanupPlanning::detailedPlan(policy, candidate("x", CleanupAction::none()), protectedPaths);
    EXPECT_EQ(none.action, "No cleanup action is defined.");
    EXPECT_EQ(none.estimatedBytes, 4321);
    EXPECT_FALSE(none.fileCount.has_value());
    EXPECT_FALSE(none.toolSelectsItems);
    EXPECT_TRUE(none.protectedPaths.empty());
}

// actionDescription sees only the action and not the candidate's id, so an npx folder gets the
// ordinary folder sentence here; the sentence about links comes from detailedPlan. The paths need
// not exist. Tools without a sentence of their own show the command as it would run, and npm2
// shows both that a name merely starting with npm is not taken for npm and that an empty argument
// list leaves no trailing space.
TEST(CleanupPlanTest, ActionAndToolSentences) {
    struct Case {
        CleanupAction action;
        std::string text;
    };
    const Case cases[] = {
        {CleanupAction::removeDirectory("/h/Library/Caches/Codex"),
         "Delete the re-creatable cache files inside this directory while preserving the cache folder."},
        {CleanupAction::removeDirectory("/h/.npm/_npx/0123456789abcdef"),
         "Delete the re-creatable cache files inside this directory while preserving the cache folder."},
        {CleanupAction::removeFilesOlderThan("/h/Library/Caches/Homebrew", 45),
         "Delete only regular cache files last modified more than 45 days ago."},
        {CleanupAction::runCommand({"/usr/bin/npm", {"cache", "clean", "--force"}}),
         "Ask npm to clear its re-downloadable content cache."},
        {CleanupAction::runCommand({"/usr/bin/python3", {"-m", "pip", "cache", "purge"}}),
         "Ask pip to purge its download and wheel cache."},
        {CleanupAction::runCommand({"/opt/homebrew/bin/pnpm", {"store", "prune"}}),
         "Ask pnpm to prune packages it determines are no longer referenced by projects; project files are not "
         "changed."},
        {CleanupAction::runCommand({"/usr/local/bin/docker", {"builder", "prune", "--force"}}),
         "Ask Docker to prune only reclaimable build cache; images, containers, and volumes are excluded."},
        {CleanupAction::runCommand({"/usr/bin/yarn", {"cache", "clean"}}),
         "Run the verified cleanup command: /usr/bin/yarn cache clean"},
        {CleanupAction::runCommand({"/usr/bin/npm2", {}}), "Run the verified cleanup command: /usr/bin/npm2"},
        {CleanupAction::none(), "No cleanup action is defined."},
    };
    for (const Case& entry : cases) EXPECT_EQ(CleanupPlanning::actionDescription(entry.action), entry.text);
}

// Sixteen npx installs of deep folder chains, planned and measured side by
// side as a dry run and a scan do: together the walkers would hold more
// folders open than the usual descriptor limits allow, yet every plan and
// every measurement stays whole.
TEST(CleanupPlanTest, DeepInstallsPlannedSideBySideStayWholeUnderTheDescriptorLimit) {
    constexpr int kInstalls = 16;
    constexpr int kChains = 4;
    constexpr int kDepth = 120;
    ScratchHome scratch;
    std::vector<fs::path> installs;
    std::int64_t bytes = 0;
    for (int install = 0; install < kInstalls; ++install) {
        // Fifteen letters and one hexadecimal digit give the 16-character names npx uses for its
        // installs. The digit is picked by index, so kInstalls must not go above 16.
        const fs::path folder = scratch.makeFolder(".npm/_npx/" + std::string(15, 'a') + "0123456789abcdef"[install]);
        for (int chain = 0; chain < kChains; ++chain) {
            const fs::path chainRoot = folder / "node_modules" / ("c" + std::to_string(chain));
            fs::create_directories(chainRoot);
            // Each pass overwrites the last value, which works because the chains are built alike:
            // one chain's size times kChains gives the size of an install.
            bytes = testing::buildDeepChain(chainRoot, kDepth);
        }
        installs.push_back(folder);
    }
    const std::int64_t files = std::int64_t{kChains} * testing::deepChainFileCount(kDepth);
    const std::int64_t installBytes = kChains * bytes;
    const SafetyPolicy policy(scratch.root());

    // The limit belongs to the process, so the old value is kept and put back after each round;
    // otherwise later tests would run short of descriptors too.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{256}}) {
        rlimit tight = previous;
        // Only the soft limit moves, and never above the hard one, which setrlimit would reject.
        // Leaving the hard limit alone lets the test raise the soft limit again without
        // privileges.
        tight.rlim_cur = std::min(limit, previous.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        // Both vectors get their full length before the threads start. Each index then writes to
        // one element that no other index touches, so no lock is needed and nothing is reallocated
        // under a running walker.
        std::vector<FilePreview> plans(installs.size());
        std::vector<std::int64_t> sizes(installs.size());
        // Two jobs for each install: even indices plan and odd ones measure, so 0 and 1 both work
        // on install 0, and 31 measures install 15. Planning and measuring thereby compete for the
        // same descriptors.
        WorkSharing::forEachIndex(installs.size() * 2, [&](std::size_t index) {
            const std::size_t install = index / 2;
            if (index % 2 == 0) {
                plans[install] = CleanupPlanning::previewDeveloperChild(policy, installs[install]);
            } else {
                // A failed measurement becomes -1, which cannot equal a real size, so it fails the
                // comparison below instead of ending the test inside a worker.
                sizes[install] = SystemFacts::directorySize(installs[install]).value_or(-1);
            }
        });
        ::setrlimit(RLIMIT_NOFILE, &previous);
        for (std::size_t install = 0; install < installs.size(); ++install) {
            EXPECT_EQ(plans[install].count, files) << "limit " << limit << ", install " << install;
            EXPECT_EQ(plans[install].bytes, installBytes) << "limit " << limit << ", install " << install;
            EXPECT_EQ(sizes[install], installBytes) << "limit " << limit << ", install " << install;
        }
    }
}

}  // namespace
}  // namespace dustlark
