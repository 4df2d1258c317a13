/*
 * Runs the cleanup engine on scratch home folders and checks its report, its log and what is left
 * on disk. A test lays out files, builds candidates that either remove files or start a tool, and
 * hands them to run with a dry-run flag and protected paths keyed by candidate id. EngineSetup
 * supplies the open applications, folders in use, clock and logging switch, so programs running on
 * the machine do not decide a result. Sizes of files about to go must be read before the real run.
 * Tests that need refused permissions run the engine inside runObeyingPermissions.
 */
#include "core/cleanup/cleanup_engine.h"

#include "core/developer_rules/developer_cache_rules.h"
#include "core/maintenance/maintenance_log.h"
#include "core/records/byte_formatting.h"
#include "core/scanning/system_facts.h"
#include "tests/support/deep_folder_chain.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/forked_child.h"
#include "tests/support/permission_obeying_thread.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stale_folder_handles.h"
#include "tests/support/stand_in_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::allocatedBytes;
using testing::FixedProcessProvider;
using testing::ScratchHome;
using namespace std::chrono_literals;

// What the engine would otherwise learn from its surroundings. The defaults describe a quiet
// machine: no application open, no folder in use, and logging on.
struct EngineSetup {
    std::vector<RunningApplication> openApplications = {};
    std::vector<fs::path> foldersInUse = {};
    Date now = std::chrono::system_clock::now();
    bool logEnabled = true;
};

CleanupEngine engineFor(const ScratchHome& home, EngineSetup setup = {}) {
    // The clock lambda copies the time out of setup, because setup is a parameter and is gone by
    // the time the engine calls it. The copy also makes the clock stand still for the life of the
    // engine.
    return CleanupEngine(SafetyPolicy(home.root()),
                         {.logEnabled = setup.logEnabled,
                          .processes = std::make_shared<FixedProcessProvider>(setup.foldersInUse),
                          .now = [now = setup.now] { return now; },
                          .applications = std::make_shared<testing::FixedApplicationList>(setup.openApplications)});
}

// The initializers are positional, so their order has to follow the fields of CleanupCandidate.
// The location "~/cache" and the estimate of 4321 bytes are deliberately unlike any real
// measurement: when they show up in an entry, or as "4 KB" in a message, the figures came from the
// candidate and not from a plan.
CleanupCandidate candidate(std::string id, std::string name, CleanupAction action) {
    return CleanupCandidate{std::move(id), std::move(name),    "Cache",      SafetyLevel::safe, "Re-creatable.",
                            "~/cache",     std::int64_t{4321}, std::nullopt, std::move(action), true,
                            std::nullopt,  std::nullopt};
}

// The action gets the real path while the display location stays "~/cache", so an entry or log
// line that shows the real path took it from the plan.
CleanupCandidate folderCandidate(const ScratchHome& home, std::string id, const std::string& relative) {
    return candidate(std::move(id), "Cache " + relative, CleanupAction::removeDirectory(home.path(relative)));
}

// The log's lines without their time stamps.
std::vector<std::string> logLines(const ScratchHome& home) {
    std::vector<std::string> lines;
    std::istringstream text(testing::readWholeFile(MaintenanceLog::file(home.root())));
    // The stamp is recognized by its shape, with the bracket at index 0 and "Z] " at indexes 20 to
    // 22, and only then cut off. A line without that shape is kept whole, so a malformed stamp
    // would show up in the comparisons.
    for (std::string line; std::getline(text, line);) {
        // "[2025-03-02T10:00:04Z] " is 23 characters.
        if (line.size() >= 23 && line[0] == '[' && line.compare(20, 3, "Z] ") == 0) line.erase(0, 23);
        lines.push_back(line);
    }
    return lines;
}

// The stand-in tools live in the scratch home's ".nvm" tool folder, which the
// command allow-list accepts. They play npm, pip, pnpm and Docker, whose real
// cleanups cannot run here.
fs::path standInTool(const ScratchHome& home, const std::string& name, const std::string& script) {
    return testing::installStandInTool(home, name, script, "20.11.0");
}

// Shared by the entry checks and the log checks. An npx install is deleted together with its
// folder and therefore carries a different sentence.
const std::string kRemoveDirectoryText =
    "Delete the re-creatable cache files inside this directory while preserving the cache folder.";

TEST(CleanupOutcomeAssessmentTest, GradesARemovalAgainstThePlannedCount) {
    struct Case {
        std::optional<std::int64_t> planned;
        std::int64_t removed;
        std::int64_t failures;
        MaintenanceEntryStatus status;
        std::optional<std::string> discrepancy;
    };
    const std::string review = ". Review the remaining cache before trying again.";
    // A removal is clean only without failures and with a count that matches the plan. With no
    // planned count there is nothing to differ from, so 4 removed and 0 failures is clean. Planned
    // 3, removed 3 with 2 failures is partial but has no discrepancy text, since that text looks
    // at the two counts alone. Removing more than planned, 1 against 0, is a discrepancy just like
    // removing less.
    const Case cases[] = {
        {std::nullopt, 4, 0, MaintenanceEntryStatus::cleaned, std::nullopt},
        {std::nullopt, 4, 1, MaintenanceEntryStatus::partial, std::nullopt},
        {3, 3, 0, MaintenanceEntryStatus::cleaned, std::nullopt},
        {3, 3, 2, MaintenanceEntryStatus::partial, std::nullopt},
        {1, 0, 0, MaintenanceEntryStatus::partial,
         "Cleanup differed from the verified plan: planned 1 file, removed 0" + review},
        {0, 1, 0, MaintenanceEntryStatus::partial,
         "Cleanup differed from the verified plan: planned 0 files, removed 1" + review},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(CleanupOutcomeAssessment::status(entry.planned, entry.removed, entry.failures), entry.status);
        EXPECT_EQ(CleanupOutcomeAssessment::discrepancyMessage(entry.planned, entry.removed), entry.discrepancy);
    }
}

TEST(CleanupEngineTest, EmptySelectionLogsStartAndEnd) {
    ScratchHome home;
    const MaintenanceReport report = engineFor(home).run({}, false);
    EXPECT_TRUE(report.entries.empty());
    EXPECT_FALSE(report.dryRun);
    EXPECT_EQ(report.filesystemDeltaBytes, 0);
    // The clock given to the engine stands still, so equal times have to pass as well.
    EXPECT_LE(report.startedAt, report.finishedAt);
    EXPECT_EQ(logLines(home), (std::vector<std::string>{"Maintenance started (dryRun=false, candidates=0).",
                                                        "Maintenance finished; measured reclaimed space 0 B."}));
}

// Five candidates are each stopped by a different check and two go through. The same selection is
// run dry and then for real, to show that the checks give the same answers in both.
TEST(CleanupEngineTest, ChecksEachCandidateBeforePlanningInDryAndRealRuns) {
    ScratchHome home;
    home.makeFile("Library/Application Support/Claude/Cache/blob", 100);
    const std::string inUseName = "1111111111111111";
    const std::string eligibleName = "2222222222222222";
    const std::string protectedName = "3333333333333333";
    for (const std::string& name : {inUseName, eligibleName, protectedName}) {
        home.writeText(".npm/_npx/" + name + "/package.json", "{}");
        home.makeFile(".npm/_npx/" + name + "/node_modules/pkg/index.js", 10);
    }
    const fs::path browsers = home.path("Library/Caches/ms-playwright");
    home.makeFile("Library/Caches/ms-playwright/chromium-1140/INSTALLATION_COMPLETE");
    home.makeFile("Library/Caches/ms-playwright/firefox-1460/INSTALLATION_COMPLETE");

    CleanupCandidate claudeOpen = folderCandidate(home, "claude-cache", "Library/Application Support/Claude/Cache");
    claudeOpen.requiresClosedApp = AppFamily::claude;
    claudeOpen.safety = SafetyLevel::review;  // an open application wins before validation
    // Has the same folder and the same review level as the row above, but does not ask for a
    // closed application. It therefore gets as far as the validation, which refuses it, and the
    // two results together show which check comes first.
    CleanupCandidate refused = folderCandidate(home, "claude-cache", "Library/Application Support/Claude/Cache");
    refused.safety = SafetyLevel::review;
    auto npx = [&](const std::string& name) {
        return folderCandidate(home, "npx-package:" + name, ".npm/_npx/" + name);
    };
    // The fresh check of a browser here says it should be opt-in. A row that was enabled by
    // default no longer matches that and is skipped as changed, while a row that was off by
    // default can only be here because the user chose it, so it goes on.
    auto browser = [&](const std::string& name, bool defaultEnabled) {
        CleanupCandidate row =
            folderCandidate(home, "playwright-browser:" + name, "Library/Caches/ms-playwright/" + name);
        row.defaultEnabled = defaultEnabled;
        return row;
    };
    // The order matters: the first five rows line up with the expected results by index, and the
    // two that go on are read as entries 5 and 6.
    const std::vector<CleanupCandidate> selection = {
        claudeOpen,
        refused,
        npx(protectedName),
        npx(inUseName),
        browser("chromium-1140", true),
        browser("firefox-1460", false),
        npx(eligibleName),
    };
    // Only one file inside the install is protected. The folder is removed as a whole and cannot
    // leave a single file behind, so that is enough to skip the entire candidate.
    const std::map<std::string, std::set<std::string>> protectedPaths = {
        {"npx-package:" + protectedName, {home.path(".npm/_npx/" + protectedName + "/package.json").native()}}};
    // Without a ".links" folder the Playwright rule cannot tell which projects use a browser.
    const auto browserDecision =
        DeveloperCacheRules::recheck("playwright-browser:chromium-1140", browsers / "chromium-1140",
                                     std::chrono::system_clock::now(), FixedProcessProvider());
    // Both parts have to hold before the reason's text is read for the expected message further
    // down.
    ASSERT_TRUE(browserDecision && browserDecision->asOptIn());

    EngineSetup setup;
    setup.openApplications = {{"Claude", std::nullopt}};
    // The process uses a folder below the install and not the install itself; that has to count as
    // use of the package too.
    setup.foldersInUse = {home.path(".npm/_npx/" + inUseName + "/node_modules")};
    setup.now = std::chrono::system_clock::now() + 24h * 365;  // every npx install is old by then
    const CleanupEngine engine = engineFor(home, setup);

    struct Expected {
        MaintenanceEntryStatus status;
        std::string message;
    };
    const std::string unselectSentence =
        "Skipped because this item is cleaned whole and cannot honor individual protected files. Unselect it instead.";
    const std::vector<Expected> skippedOrFailed = {
        {MaintenanceEntryStatus::skipped, "Skipped because Claude is open."},
        {MaintenanceEntryStatus::failed, "Only verified-safe candidates may be cleaned."},
        {MaintenanceEntryStatus::skipped, unselectSentence},
        {MaintenanceEntryStatus::skipped, "Skipped: A running process is using this package."},
        {MaintenanceEntryStatus::skipped,
         "Skipped because this item changed since the scan. " + browserDecision->asOptIn()->text},
    };

    // The dry run has to come first. After the real run the two eligible folders are gone, and
    // there would be nothing left to plan.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "real run");
        const MaintenanceReport report = engine.run(selection, dryRun, protectedPaths);
        ASSERT_EQ(report.entries.size(), selection.size());
        for (std::size_t index = 0; index < skippedOrFailed.size(); ++index) {
            const MaintenanceEntry& entry = report.entries[index];
            EXPECT_EQ(entry.candidateID, selection[index].id);
            EXPECT_EQ(entry.status, skippedOrFailed[index].status) << index;
            EXPECT_EQ(entry.message, skippedOrFailed[index].message) << index;
            // Entries that end before a plan carry the candidate's own figures.
            EXPECT_EQ(entry.plannedAction, kRemoveDirectoryText) << index;
            EXPECT_EQ(entry.location, "~/cache");
            EXPECT_EQ(entry.estimatedBytes, 4321);
            EXPECT_FALSE(entry.fileCount.has_value());
            EXPECT_EQ(entry.reclaimedBytes, 0);
        }
        // A browser the user chose and an old unused npx install go on.
        const MaintenanceEntryStatus goesOn =
            dryRun ? MaintenanceEntryStatus::planned : MaintenanceEntryStatus::cleaned;
        EXPECT_EQ(report.entries[5].status, goesOn) << report.entries[5].message;
        EXPECT_EQ(report.entries[6].status, goesOn) << report.entries[6].message;
        EXPECT_EQ(report.entries[6].plannedAction,
                  "Delete this folder, including links inside it (links are removed, never followed).");
    }
    // Checked after both runs. The two eligible folders are gone themselves, not just emptied, and
    // the candidates that were stopped still have their files.
    EXPECT_FALSE(fs::exists(browsers / "firefox-1460"));
    EXPECT_FALSE(fs::exists(home.path(".npm/_npx/" + eligibleName)));
    EXPECT_TRUE(fs::exists(browsers / "chromium-1140"));
    EXPECT_TRUE(fs::exists(home.path(".npm/_npx/" + inUseName)));
    EXPECT_TRUE(fs::exists(home.path(".npm/_npx/" + protectedName)));
    EXPECT_TRUE(fs::exists(home.path("Library/Application Support/Claude/Cache/blob")));
}

TEST(CleanupEngineTest, DryRunPlansWithoutChangingAnythingAndTotalsZero) {
    ScratchHome home;
    const fs::path a = home.makeFile("Library/Caches/Codex/a.bin", 6000);
    const fs::path b = home.makeFile("Library/Caches/Codex/sub/b.bin", 100);
    const fs::path blob = home.makeFile(".npm/_cacache/content-v2/blob", 3000);
    // Nothing is placed at this path, so the plan has to be made without starting the tool.
    CleanupCandidate npm = candidate(
        "npm-cache", "npm cache",
        CleanupAction::runCommand({home.path(".nvm/versions/node/20.11.0/bin/npm"), {"cache", "clean", "--force"}}));
    // Gives the engine a folder to measure for a command that names none. With it the npm entry
    // can tell files and bytes; the Docker entry has no such folder and falls back on the
    // candidate's estimate, 4321 bytes shown as 4 KB.
    npm.measurementURL = home.path(".npm/_cacache");
    const CleanupCandidate docker =
        candidate("docker-builder-cache", "Docker build cache",
                  CleanupAction::runCommand({"/usr/bin/docker", {"builder", "prune", "--force"}}));

    const MaintenanceReport report =
        engineFor(home).run({folderCandidate(home, "codex-cache", "Library/Caches/Codex"), npm, docker}, true);
    ASSERT_EQ(report.entries.size(), 3u);
    EXPECT_TRUE(report.dryRun);
    EXPECT_EQ(report.filesystemDeltaBytes, 0);
    for (const MaintenanceEntry& entry : report.entries) {
        EXPECT_EQ(entry.status, MaintenanceEntryStatus::planned);
        EXPECT_EQ(entry.reclaimedBytes, 0);
    }
    // The expected total adds up allocated space, not file lengths. Where blocks are 4096 bytes,
    // for instance, 6000 bytes take up 8192 and 100 bytes take up 4096.
    EXPECT_EQ(report.entries[0].message, "Would remove 2 file(s) totaling about " +
                                             ByteFormatting::string(allocatedBytes(a) + allocatedBytes(b)) +
                                             ". No files changed.");
    EXPECT_EQ(report.entries[0].fileCount, 2);
    EXPECT_TRUE(report.entries[0].supportsItemExclusions);
    EXPECT_EQ(report.entries[1].message, "Would remove 1 file(s) totaling about " +
                                             ByteFormatting::string(allocatedBytes(blob)) + ". No files changed.");
    EXPECT_EQ(report.entries[2].message,
              "Ask Docker to prune only reclaimable build cache; images, containers, and volumes are excluded. "
              "Estimated reclaimable space: 4 KB. The utility determines the exact unused records when cleanup "
              "runs. No files changed.");
    EXPECT_EQ(report.entries[2].location, "~/cache");
    EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(blob));
    // The log reports what was measured as freed, so a dry run ends with 0 B even though its
    // entries name larger estimates.
    EXPECT_EQ(logLines(home).back(), "Maintenance finished; measured reclaimed space 0 B.");
}

TEST(CleanupEngineTest, DeletionEntriesAgreeWithTheirCountsAndTheirPlan) {
    ScratchHome home;
    const fs::path one = home.makeFile("Library/Caches/Codex/one.bin", 5000);
    // An empty cache: planned 0 and removed 0 agree, so the entry is cleaned and not partial or
    // failed.
    home.makeFolder("Library/Caches/com.openai.codex");
    const fs::path kept = home.makeFile("Library/Application Support/Claude/Cache/keep.bin", 100);
    const fs::path gone = home.makeFile("Library/Application Support/Claude/Cache/gone.bin", 100);
    // The plan counts regular files only, and so does the removal, which
    // also takes this pipe.
    const fs::path regular = home.makeFile("Library/Application Support/Claude/Code Cache/index", 100);
    ASSERT_EQ(::mkfifo(home.path("Library/Application Support/Claude/Code Cache/pipe").c_str(), 0600), 0);
    // The sizes have to be taken now, because the files are gone once the run is over.
    const std::int64_t regularBytes = allocatedBytes(regular);
    const std::int64_t oneBytes = allocatedBytes(one);
    const std::int64_t goneBytes = allocatedBytes(gone);

    const MaintenanceReport report = engineFor(home).run(
        {folderCandidate(home, "codex-cache", "Library/Caches/Codex"),
         folderCandidate(home, "codex-bundle-cache", "Library/Caches/com.openai.codex"),
         folderCandidate(home, "claude-cache", "Library/Application Support/Claude/Cache"),
         folderCandidate(home, "claude-code-cache", "Library/Application Support/Claude/Code Cache")},
        false, {{"claude-cache", {kept.native()}}});
    ASSERT_EQ(report.entries.size(), 4u);

    struct Expected {
        MaintenanceEntryStatus status;
        std::string message;
        std::int64_t reclaimed;
    };
    // The third cache holds two files, one of them protected. The protected one is left out of the
    // plan as well, so planned 1 and removed 1 agree and no discrepancy is added. The pipe in the
    // fourth cache adds neither to the count nor to the bytes.
    const Expected expected[] = {
        {MaintenanceEntryStatus::cleaned, "Removed 1 file.", oneBytes},
        {MaintenanceEntryStatus::cleaned, "Removed 0 files.", 0},
        {MaintenanceEntryStatus::cleaned, "Removed 1 file. Protected 1 item from this cleanup.", goneBytes},
        {MaintenanceEntryStatus::cleaned, "Removed 1 file.", regularBytes},
    };
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(report.entries[index].status, expected[index].status) << index;
        EXPECT_EQ(report.entries[index].message, expected[index].message) << index;
        EXPECT_EQ(report.entries[index].reclaimedBytes, expected[index].reclaimed) << index;
    }
    EXPECT_EQ(report.entries[2].protectedPaths, std::vector<std::string>{kept.native()});
    // The total is the sum of what the entries reclaimed; the empty cache adds 0.
    EXPECT_EQ(report.filesystemDeltaBytes, oneBytes + goneBytes + regularBytes);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::is_empty(home.path("Library/Application Support/Claude/Code Cache")));
    EXPECT_TRUE(report.succeeded());
}

// A cache holding two regular files and special files beside them, at its top
// and in a subfolder: the plan counts the two files, and so does the cleanup,
// which therefore reads as done as planned. Pipes and sockets go with the
// cache's contents; a symbolic link, which the plan leaves out, stays and is
// counted as protected.
TEST(CleanupEngineTest, SpecialFilesInACacheCountAlikeInThePlanAndTheCleanup) {
    enum class Kind { fifo, socket, link };
    struct Case {
        const char* name;
        std::vector<Kind> kinds;
        std::string message;
    };
    // The special files are put into two folders, so one link per folder gives the 2 protected
    // items. Pipes and sockets are removed without being mentioned, and the message stays at 2
    // files.
    const Case cases[] = {
        {"a FIFO", {Kind::fifo}, "Removed 2 files."},
        {"a socket", {Kind::socket}, "Removed 2 files."},
        {"a FIFO and a socket", {Kind::fifo, Kind::socket}, "Removed 2 files."},
        {"a symbolic link", {Kind::link}, "Removed 2 files. Protected 2 items from this cleanup."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchHome home;
        const fs::path a = home.makeFile("Library/Caches/Codex/a.bin", 6000);
        const fs::path b = home.makeFile("Library/Caches/Codex/sub/b.bin", 100);
        // Lies outside the cache. That it survives shows that the cleanup did not follow the
        // links.
        const fs::path target = home.makeFile("elsewhere/target.bin", 100);
        std::vector<fs::path> links;
        for (const char* folder : {"Library/Caches/Codex", "Library/Caches/Codex/sub"}) {
            for (const Kind kind : c.kinds) {
                const fs::path item = home.path(folder) / (kind == Kind::fifo     ? "pipe"
                                                           : kind == Kind::socket ? "socket"
                                                                                  : "link");
                switch (kind) {
                    case Kind::fifo: ASSERT_EQ(::mkfifo(item.c_str(), 0600), 0); break;
                    // The socket's own file, as a program that listens there leaves it.
                    case Kind::socket: ASSERT_EQ(::mknod(item.c_str(), S_IFSOCK | 0600, 0), 0); break;
                    case Kind::link:
                        fs::create_symlink(target, item);
                        links.push_back(item);
                        break;
                }
            }
        }
        const CleanupCandidate codex = folderCandidate(home, "codex-cache", "Library/Caches/Codex");

        // The plan has to be made before the cleanup empties the folder. Both must arrive at 2
        // files, otherwise the cleanup would be graded partial.
        const MaintenanceReport plan = engineFor(home).run({codex}, true);
        ASSERT_EQ(plan.entries.size(), 1u);
        EXPECT_EQ(plan.entries[0].fileCount, 2);
        EXPECT_EQ(plan.entries[0].estimatedBytes, allocatedBytes(a) + allocatedBytes(b));

        const MaintenanceReport cleanup = engineFor(home).run({codex}, false);
        ASSERT_EQ(cleanup.entries.size(), 1u);
        EXPECT_EQ(cleanup.entries[0].status, MaintenanceEntryStatus::cleaned);
        EXPECT_EQ(cleanup.entries[0].message, c.message);
        EXPECT_EQ(cleanup.entries[0].fileCount, 2);
        EXPECT_TRUE(cleanup.succeeded());

        // What is left: the links alone (with the subfolder that holds one).
        std::vector<fs::path> left;
        for (const auto& item : fs::recursive_directory_iterator(home.path("Library/Caches/Codex"))) {
            // is_directory follows links, but these lead to a regular file, so they are collected
            // here and only the real subfolder is passed over.
            if (!item.is_directory()) left.push_back(item.path());
        }
        // A directory lists its entries in no fixed order. Sorting puts Codex/link before
        // Codex/sub/link, which is the order in which the links were created.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, links);
        EXPECT_TRUE(fs::exists(target));
    }
}

TEST(CleanupEngineTest, FailuresNameTheFirstThreeAndMakeThePartPartial) {
    ScratchHome home;
    home.makeFile("Library/Caches/Codex/free.bin", 10);
    const fs::path locked = home.makeFolder("Library/Caches/Codex/locked");
    for (int index = 0; index < 5; ++index) home.makeFile("Library/Caches/Codex/locked/f" + std::to_string(index), 10);
    // Deleting a file needs write permission on the folder that holds it. Without it the five
    // files can still be listed and counted by the plan, but not removed.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);

    std::optional<MaintenanceReport> report;
    // A process run as root would pass over the folder's mode and delete the files anyway, so the
    // engine has to run where permissions are obeyed.
    ASSERT_TRUE(testing::runObeyingPermissions(
        [&] { report = engineFor(home).run({folderCandidate(home, "codex-cache", "Library/Caches/Codex")}, false); }));
    ASSERT_EQ(report->entries.size(), 1u);
    const MaintenanceEntry& entry = report->entries[0];
    EXPECT_EQ(entry.status, MaintenanceEntryStatus::partial);

    // The plan counts 6 files, free.bin and the five locked ones. One is removed and five fail,
    // which gives both the failure count here and the "planned 6 files, removed 1" in the ending.
    const std::string opening = "Removed 1 file. Could not remove 5 items; the rest of the cleanup continued. ";
    const std::string ending =
        " Cleanup differed from the verified plan: planned 6 files, removed 1. Review the remaining cache before "
        "trying again.";
    ASSERT_EQ(entry.message.rfind(opening, 0), 0u) << entry.message;
    // Makes sure there is text between the opening and the ending; otherwise the length computed
    // for substr below could wrap around.
    ASSERT_GT(entry.message.size(), opening.size() + ending.size());
    ASSERT_EQ(entry.message.compare(entry.message.size() - ending.size(), ending.size(), ending), 0) << entry.message;
    std::istringstream failures(
        entry.message.substr(opening.size(), entry.message.size() - opening.size() - ending.size()));
    // Which three of the five files are named depends on the order in which the folder lists them,
    // so only their form and number are checked. The set drops repeats, so a size of 3 means three
    // different failures.
    std::set<std::string> named;
    for (std::string line; std::getline(failures, line);) {
        EXPECT_EQ(line.rfind(locked.native() + "/f", 0), 0u) << line;
        EXPECT_NE(line.find(": Permission denied"), std::string::npos) << line;
        named.insert(line);
    }
    EXPECT_EQ(named.size(), 3u);
}

// A cache folder that the removal cannot open is not a cleanup that went on
// past one item: nothing was removed, and the entry fails with the cause.
// The folder itself may be unreadable (the plan counted nothing in it), or the
// folder that holds it may be passable but unreadable, so that the plan,
// which opens the cache by its path, counted its files while the removal,
// which opens every folder from the home folder down, cannot reach it.
TEST(CleanupEngineTest, ACacheFolderThatCannotBeOpenedFailsWithItsCauseInThePlanAndTheCleanup) {
    struct Case {
        const char* name;
        const char* unreadable;
        fs::perms mode;
        bool planFails;  // the plan reads the cache by its path, the removal opens each folder on the way
    };
    // A folder's execute permission lets a path lead through it, while opening it to list its
    // entries needs read permission. In the second case the plan can therefore still reach Codex
    // by its path, but a removal that opens Library/Caches on the way is refused.
    const Case cases[] = {
        {"the cache folder unreadable", "Library/Caches/Codex", fs::perms::none, true},
        {"the folder holding it only passable", "Library/Caches", fs::perms::owner_exec | fs::perms::owner_write,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchHome home;
        const fs::path file = home.makeFile("Library/Caches/Codex/sub/file.bin", 100);
        const fs::path unreadable = home.path(c.unreadable);
        fs::permissions(unreadable, c.mode);

        std::optional<MaintenanceReport> dryRun;
        std::optional<MaintenanceReport> report;
        const bool ran = testing::runObeyingPermissions([&] {
            const CleanupCandidate candidate = folderCandidate(home, "codex-cache", "Library/Caches/Codex");
            dryRun = engineFor(home).run({candidate}, true);
            report = engineFor(home).run({candidate}, false);
        });
        // Restored before the assertion, which may leave the test early, so that the files can be
        // reached again for the last check and for deletion.
        fs::permissions(unreadable, fs::perms::owner_all);
        ASSERT_TRUE(ran) << "cannot give up the permission override here";

        // The message names the cache folder in both cases, even where the folder above it is the
        // one that cannot be read.
        const std::string cause =
            "Could not enumerate " + home.path("Library/Caches/Codex").native() + ". Permission denied.";
        // Both optionals were filled inside the lambda, and the assertion on ran above guards
        // their use here.
        for (const MaintenanceReport* run : {&*dryRun, &*report}) {
            SCOPED_TRACE(run->dryRun ? "dry run" : "cleanup");
            // In the second case the plan succeeds, so only the real run has a failure to check.
            if (run->dryRun && !c.planFails) continue;
            ASSERT_EQ(run->entries.size(), 1u);
            const MaintenanceEntry& entry = run->entries[0];
            EXPECT_EQ(entry.status, MaintenanceEntryStatus::failed);
            EXPECT_EQ(entry.message, cause);
            EXPECT_EQ(entry.reclaimedBytes, 0);
        }
        EXPECT_TRUE(fs::exists(file));
    }
}

// A plan whose walk cannot climb back to a folder it closed on the way down,
// for a network file system's stale handle, names that cause, not a move.
// The chain is deeper than the folders a walk keeps open.
TEST(CleanupEngineTest, APlanThatMeetsAStaleHandleNamesIt) {
    ScratchHome home;
    const fs::path cache = home.makeFolder("Library/Caches/Codex");
    testing::buildDeepChain(cache, 100);

    // A seccomp filter cannot be taken off again once it is set, so it is confined to a child
    // process. The child sends back one line made of the status and the message, which the parent
    // compares.
    const testing::ChildReport report = testing::runInForkedChild([&] {
        if (!testing::makeFolderReopensStale()) testing::notSetUp("no seccomp filter can be set here");
        const MaintenanceReport dryRun =
            engineFor(home).run({folderCandidate(home, "codex-cache", "Library/Caches/Codex")}, true);
        return std::string(textForm(dryRun.entries.at(0).status)) + ": " + dryRun.entries.at(0).message;
    });
    // Done in the parent, where the filter is not in force, and before the skip and the assertion,
    // so that the chain is removed whichever way the test ends.
    testing::removeDeepChain(cache);
    // A child that could not set the filter proves nothing either way, so the test is skipped. Any
    // other end than a finished run is a failure.
    if (report.end == testing::ChildReport::End::notSetUp) GTEST_SKIP() << report.text;
    ASSERT_EQ(report.end, testing::ChildReport::End::finished) << report.text;

    EXPECT_EQ(report.text, "failed: Could not enumerate " + cache.native() + ". Stale file handle.");
}

// Four tools cover the ways a reclaimed size comes about: measured before and after, measured but
// grown, failed, and read from the tool's own output.
TEST(CleanupEngineTest, RunsToolCommandsAndMeasuresWhatTheyFreed) {
    ScratchHome home;
    // The stand-ins: npm empties its cache and talks at length, pnpm leaves
    // its store larger than before, pip fails silently, Docker prints its total.
    const fs::path npmTool = standInTool(home, "npm",
                                         "rm -rf \"$HOME/.npm/_cacache/\"*\n"
                                         "head -c 3000000 /dev/zero | tr '\\0' 'x'\n"
                                         "echo\n");
    // Adds 100,000 bytes to the store, so the size after the command is larger than before. The
    // reclaimed size has to stop at 0 and must not turn negative or lower the total.
    const fs::path pnpmTool = standInTool(home, "pnpm", "head -c 100000 /dev/zero > \"$HOME/pnpm-store/grown\"\n");
    const fs::path pipTool = standInTool(home, "python3", "exit 2\n");
    const fs::path dockerTool =
        standInTool(home, "docker", "echo 'Deleted build cache objects:'\necho 'Total reclaimed space: 1.2GB'\n");
    home.makeFile(".npm/_cacache/content-v2/one", 20000);
    home.makeFile(".npm/_cacache/index-v5/two", 300);
    home.makeFile("pnpm-store/v3/files", 100);
    home.makeFile("Library/Caches/pip/wheels/w", 100);
    const std::int64_t npmBefore = SystemFacts::directorySize(home.path(".npm/_cacache")).value();

    CleanupCandidate npm =
        candidate("npm-cache", "npm cache", CleanupAction::runCommand({npmTool, {"cache", "clean", "--force"}}));
    npm.measurementURL = home.path(".npm/_cacache");
    CleanupCandidate pnpm =
        candidate("pnpm-store", "pnpm store", CleanupAction::runCommand({pnpmTool, {"store", "prune"}}));
    pnpm.measurementURL = home.path("pnpm-store");
    CleanupCandidate pip =
        candidate("pip-cache", "pip cache", CleanupAction::runCommand({pipTool, {"-m", "pip", "cache", "purge"}}));
    pip.measurementURL = home.path("Library/Caches/pip");
    // Without a folder to measure, the freed space comes from the line "Total reclaimed space:
    // 1.2GB". The unit is decimal, so this reads as 1,200,000,000 bytes.
    const CleanupCandidate docker = candidate("docker-builder-cache", "Docker build cache",
                                              CleanupAction::runCommand({dockerTool, {"builder", "prune", "--force"}}));

    const MaintenanceReport report = engineFor(home).run({npm, pnpm, pip, docker}, false);
    ASSERT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(report.entries[0].status, MaintenanceEntryStatus::cleaned);
    EXPECT_EQ(report.entries[0].message, "npm cleanup completed.");
    EXPECT_EQ(report.entries[0].reclaimedBytes, npmBefore);
    // The count comes from looking at the folder before the command, as npm itself reports no
    // number of files.
    EXPECT_EQ(report.entries[0].fileCount, 2);
    EXPECT_EQ(report.entries[1].message, "pnpm cleanup completed.");
    EXPECT_EQ(report.entries[1].reclaimedBytes, 0);
    EXPECT_EQ(report.entries[2].status, MaintenanceEntryStatus::failed);
    // A failure names the executable's file name, python3, while a success uses the display name,
    // as in "Docker build-cache cleanup completed."
    EXPECT_EQ(report.entries[2].message, "python3 cleanup failed with status 2.");
    EXPECT_EQ(report.entries[2].reclaimedBytes, 0);
    // A failed command still keeps the count that was planned for it, here the one wheel file.
    EXPECT_EQ(report.entries[2].fileCount, 1);
    EXPECT_EQ(report.entries[3].message, "Docker build-cache cleanup completed.");
    EXPECT_EQ(report.entries[3].reclaimedBytes, 1'200'000'000);
    // Only npm and Docker add to the total; pnpm and pip reclaimed 0.
    EXPECT_EQ(report.filesystemDeltaBytes, npmBefore + 1'200'000'000);
}

TEST(CleanupEngineTest, TheTotalStopsAtTheLargestByteCount) {
    ScratchHome home;
    // Stands in for a Docker prune that reports an enormous reclaimed size.
    const fs::path dockerTool = standInTool(home, "docker", "echo 'Total reclaimed space: 9000000TB'\n");
    const CleanupCandidate docker = candidate("docker-builder-cache", "Docker build cache",
                                              CleanupAction::runCommand({dockerTool, {"builder", "prune", "--force"}}));
    // One such result, 9,000,000 TB or 9 * 10^18 bytes, still fits into a signed 64-bit number,
    // whose limit is about 9.22 * 10^18. The same candidate is run twice because the sum, 18 *
    // 10^18, does not fit and has to stop at the limit instead of overflowing.
    const MaintenanceReport report = engineFor(home).run({docker, docker}, false);
    EXPECT_EQ(report.entries[0].reclaimedBytes, 9'000'000'000'000'000'000);
    EXPECT_EQ(report.filesystemDeltaBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(logLines(home).back(), "Maintenance finished; measured reclaimed space 9.22 EB.");
}

TEST(CleanupEngineTest, ToolsCannotHonorProtectedFilesInARealRun) {
    ScratchHome home;
    // Stands in for npm; leaves a mark when it runs.
    const fs::path npmTool = standInTool(home, "npm", "touch \"$HOME/npm-ran\"\n");
    home.makeFile(".npm/_cacache/content-v2/one", 200);
    CleanupCandidate npm =
        candidate("npm-cache", "npm cache", CleanupAction::runCommand({npmTool, {"cache", "clean", "--force"}}));
    npm.measurementURL = home.path(".npm/_cacache");
    const std::string protectedPath = home.path(".npm/_cacache/content-v2/one").native();
    const CleanupEngine engine = engineFor(home);

    // A dry run changes nothing, so the protected file is no obstacle yet: the entry is planned
    // and lists the path. Only the real run turns it into a skip.
    const MaintenanceReport dry = engine.run({npm}, true, {{"npm-cache", {protectedPath}}});
    EXPECT_EQ(dry.entries[0].status, MaintenanceEntryStatus::planned);
    EXPECT_EQ(dry.entries[0].protectedPaths, std::vector<std::string>{protectedPath});

    const MaintenanceReport real = engine.run({npm}, false, {{"npm-cache", {protectedPath}}});
    EXPECT_EQ(real.entries[0].status, MaintenanceEntryStatus::skipped);
    EXPECT_EQ(real.entries[0].message,
              "Skipped because this utility cannot honor individual protected files. Unselect the entire cache "
              "instead.");
    EXPECT_EQ(real.entries[0].protectedPaths, std::vector<std::string>{protectedPath});
    // The mark would have been left by the script, so its absence shows that the tool was never
    // started, not merely reported as skipped.
    EXPECT_FALSE(fs::exists(home.path("npm-ran")));
}

TEST(CleanupEngineTest, LogsEveryEntryWithItsPlan) {
    ScratchHome home;
    const fs::path a = home.makeFile("Library/Caches/Codex/a.bin", 5000);
    const fs::path kept = home.makeFile("Library/Caches/Codex/keep.bin", 100);
    const fs::path locked = home.makeFolder("Library/Caches/com.openai.codex/locked");
    home.makeFile("Library/Caches/com.openai.codex/locked/x", 10);
    home.makeFile("Library/Caches/com.openai.codex/locked/y", 10);
    // The two files inside stay listable but cannot be deleted, which gives this candidate a
    // partial result with two failures.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Refused before any plan is made, so its log lines have to do with the candidate's own
    // location and estimate and list no files.
    CleanupCandidate refused = candidate("adobe-media-cache", "Adobe media cache", CleanupAction::none());
    refused.safety = SafetyLevel::review;
    // Has to be read before the run removes the file. The files in the locked folder remain, so
    // their sizes can still be read afterwards.
    const std::string size = ByteFormatting::string(allocatedBytes(a));
    const std::string tiny = ByteFormatting::string(allocatedBytes(locked / "x"));

    ASSERT_TRUE(testing::runObeyingPermissions([&] {
        engineFor(home).run({folderCandidate(home, "codex-cache", "Library/Caches/Codex"), refused,
                             folderCandidate(home, "codex-bundle-cache", "Library/Caches/com.openai.codex")},
                            false, {{"codex-cache", {kept.native()}}});
    }));
    // The failures are named in the order the folder lists its entries.
    std::vector<std::string> failures;
    // Both files are still there after the failed removal, so the folder can be listed again to
    // learn the order in which the failures were named.
    for (const auto& entry : fs::directory_iterator(locked)) {
        failures.push_back(entry.path().native() + ": Permission denied");
    }
    ASSERT_EQ(failures.size(), 2u);
    const std::vector<std::string> lines = logLines(home);
    const std::string codex = home.path("Library/Caches/Codex").native();
    const std::string bundle = home.path("Library/Caches/com.openai.codex").native();
    // The whole log is compared, which fixes the order of the lines as well: candidates in the
    // order of the selection, and under a planned one its location, action, counts, files and
    // protected paths. The two locked files have the same size and are listed by path, hence min
    // before max. The closing total is the size of a.bin alone, the only file removed.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Maintenance started (dryRun=false, candidates=3).",
                         "CLEANED: Cache Library/Caches/Codex — Removed 1 file. Protected 1 item from this cleanup.",
                         "  Location: " + codex,
                         "  Planned action: " + kRemoveDirectoryText,
                         "  Files: 1; estimated size: " + size,
                         "  File: " + size + " — " + a.native(),
                         "  Protected for this cleanup: " + kept.native(),
                         "FAILED: Adobe media cache — Only verified-safe candidates may be cleaned.",
                         "  Location: ~/cache",
                         "  Planned action: No cleanup action is defined.",
                         "  Estimated reclaimable size: 4 KB",
                         // One line: the line feed between the failures is written escaped.
                         "PARTIAL: Cache Library/Caches/com.openai.codex — Removed 0 files. Could not remove 2 "
                         "items; the rest of the cleanup continued. " +
                             failures[0] + "\\n" + failures[1] +
                             " Cleanup differed from the verified plan: planned 2 files, removed 0. Review "
                             "the remaining cache before trying again.",
                         "  Location: " + bundle,
                         "  Planned action: " + kRemoveDirectoryText,
                         "  Files: 2; estimated size: " + ByteFormatting::string(2 * allocatedBytes(locked / "x")),
                         "  File: " + tiny + " — " + std::min((locked / "x").native(), (locked / "y").native()),
                         "  File: " + tiny + " — " + std::max((locked / "x").native(), (locked / "y").native()),
                         "Maintenance finished; measured reclaimed space " + size + ".",
                     }));
}

TEST(CleanupEngineTest, LongFileListsAreLimitedInTheLog) {
    ScratchHome home;
    for (int index = 0; index < 350; ++index) home.makeFile("Library/Caches/Codex/f" + std::to_string(index), 1);
    const MaintenanceReport report =
        engineFor(home).run({folderCandidate(home, "codex-cache", "Library/Caches/Codex")}, true);
    // The cap applies to the list and not to the count: all 350 files are counted, 200 are kept as
    // details, and the flag tells that the list is incomplete.
    EXPECT_EQ(report.entries[0].fileCount, 350);
    EXPECT_EQ(report.entries[0].details.size(), 200u);
    EXPECT_TRUE(report.entries[0].detailsTruncated);
    const std::vector<std::string> lines = logLines(home);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("  File: ", 0) == 0; }),
              200);
    ASSERT_GE(lines.size(), 2u);
    // The note about the limit follows the last listed file, and only the line that closes the run
    // comes after it.
    EXPECT_EQ(lines[lines.size() - 2], "  File list limited to the 200 largest of 350 files.");
}

TEST(CleanupEngineTest, WithoutLoggingTheLogIsUntouched) {
    ScratchHome home;
    home.makeFile("Library/Caches/Codex/a.bin", 100);
    EngineSetup quiet;
    quiet.logEnabled = false;
    const MaintenanceReport report =
        engineFor(home, quiet).run({folderCandidate(home, "codex-cache", "Library/Caches/Codex")}, false);
    ASSERT_EQ(report.entries.size(), 1u);
    // The cleanup itself goes on as usual. With logging off, not even the folder for the log may
    // be created.
    EXPECT_EQ(report.entries[0].message, "Removed 1 file.");
    EXPECT_FALSE(fs::exists(MaintenanceLog::file(home.root())));
    EXPECT_FALSE(fs::exists(MaintenanceLog::directory(home.root())));
}

}  // namespace
}  // namespace dustlark
