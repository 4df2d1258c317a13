// A scan and a dry run give the same snapshot, the same report and the same
// log whether their folder walks run on one thread or on several.
#include "core/cleanup/cleanup_engine.h"
#include "core/maintenance/maintenance_log.h"
#include "core/platform/parallel_folder_walk.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/permission_obeying_thread.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchHome;

// Puts the walks on `workers` threads for as long as it lives.
class WalkerCount {
public:
    explicit WalkerCount(unsigned workers) { FolderWalkWorkers::setCount(workers); }
    ~WalkerCount() { FolderWalkWorkers::setCount(0); }
    WalkerCount(const WalkerCount&) = delete;
    WalkerCount& operator=(const WalkerCount&) = delete;
};

// Folders deep and wide enough to be split between walkers, one with thousands
// of files (its listing is shared out in batches), files of a few sizes only
// (so that which files make the list of the largest is decided by their
// order), links out of the cache, a hidden file and a folder no one may read.
void buildCatalogue(const ScratchHome& home) {
    const std::size_t sizes[] = {100, 5000, 9000, 100, 5000};
    int made = 0;
    for (int outer = 0; outer < 6; ++outer) {
        for (int inner = 0; inner < 5; ++inner) {
            const std::string folder = "Library/Caches/Codex/o" + std::to_string(outer) + "/i" + std::to_string(inner);
            for (int file = 0; file < 12; ++file) {
                home.makeFile(folder + "/f" + std::to_string(file), sizes[made++ % 5]);
            }
        }
    }
    // A folder whose listing is large enough to be shared out in batches.
    for (int file = 0; file < 5000; ++file) {
        home.makeFile("Library/Caches/Codex/flat/e" + std::to_string(file), sizes[file % 5]);
    }
    home.makeFile("Library/Caches/Codex/.hidden", 9000);
    home.makeFile("outside/large", 200'000);
    home.makeSymlink("Library/Caches/Codex/o1/to-file", home.path("outside/large"));
    home.makeSymlink("Library/Caches/Codex/o2/to-folder", home.path("outside"));
    home.makeFile("Library/Caches/Codex/o3/locked/inside", 9000);
    fs::permissions(home.path("Library/Caches/Codex/o3/locked"), fs::perms::none);

    home.makeFile("Library/Application Support/Claude/Cache/data_0", 5000);

    const auto old = std::chrono::system_clock::now() - 45 * 24h;
    for (int file = 0; file < 40; ++file) {
        const fs::path download = home.makeFile("Library/Caches/Homebrew/downloads/d" + std::to_string(file), 5000);
        if (file % 2 == 0) testing::setModificationTime(download, old);
    }

    for (const char* install : {"0000000000000001", "0000000000000002", "0000000000000003"}) {
        const std::string root = std::string(".npm/_npx/") + install;
        home.writeText(root + "/package.json", "{\"dependencies\":{\"tool\":\"1.0.0\"}}");
        home.makeFile(root + "/package-lock.json", 100);
        for (int file = 0; file < 30; ++file) {
            home.makeFile(root + "/node_modules/tool/lib" + std::to_string(file % 3) + "/m" + std::to_string(file),
                          5000);
        }
        home.makeSymlink(root + "/node_modules/.bin/tool", "../tool/lib0/m0");
        if (install[15] != '3') {
            for (const char* entry : {"/package.json", "/package-lock.json", "/node_modules", ""}) {
                testing::setModificationTime(home.path(root + entry), std::chrono::system_clock::now() - 60 * 24h);
            }
        }
    }

    for (const char* browser : {"chromium-1140", "firefox-1470"}) {
        const std::string root = std::string("Library/Caches/ms-playwright/") + browser;
        home.makeFile(root + "/INSTALLATION_COMPLETE");
        for (int file = 0; file < 25; ++file) {
            home.makeFile(root + "/d" + std::to_string(file % 4) + "/b" + std::to_string(file), 5000);
        }
    }
    home.makeFolder("Library/Caches/ms-playwright/.links");

    for (int file = 0; file < 30; ++file) {
        home.makeFile(".npm/_cacache/content-v2/" + std::to_string(file % 4) + "/c" + std::to_string(file), 9000);
        home.makeFile("Library/Caches/pip/http-v2/" + std::to_string(file % 3) + "/p" + std::to_string(file), 5000);
    }
    home.makeFolder("Documents");
}

// The log's lines without their time stamps.
std::vector<std::string> logLines(const ScratchHome& home) {
    std::vector<std::string> lines;
    std::istringstream log(testing::readWholeFile(MaintenanceLog::file(home.root())));
    for (std::string line; std::getline(log, line);) {
        const std::size_t stamp = line.find("] ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    return lines;
}

struct Outcome {
    ScanSnapshot snapshot;
    std::optional<MaintenanceReport> report;
    std::vector<std::string> log;
};

// A scan and a dry run of every row it found, with the walks on `workers`
// threads; the second npx install counts as in use.
Outcome scanAndPlan(const ScratchHome& home, unsigned workers) {
    const WalkerCount count(workers);
    const auto processes = std::make_shared<testing::FixedProcessProvider>(
        std::vector<fs::path>{home.path(".npm/_npx/0000000000000002/node_modules")});
    Outcome outcome;
    outcome.snapshot = testing::makeTestScanner(home, {}, processes).scan();
    fs::remove(MaintenanceLog::file(home.root()));
    const CleanupEngine engine(
        SafetyPolicy(home.root()),
        {.processes = processes, .applications = std::make_shared<testing::FixedApplicationList>()});
    outcome.report = engine.run(outcome.snapshot.candidates, true);
    outcome.log = logLines(home);
    return outcome;
}

void expectSameOutcome(const Outcome& one, const Outcome& several, const std::string& what) {
    const std::vector<CleanupCandidate>& rows = one.snapshot.candidates;
    ASSERT_EQ(rows.size(), several.snapshot.candidates.size()) << what;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const CleanupCandidate& left = rows[index];
        const CleanupCandidate& right = several.snapshot.candidates[index];
        SCOPED_TRACE(what + ", row " + left.id);
        EXPECT_EQ(left.id, right.id);
        EXPECT_EQ(left.name, right.name);
        EXPECT_EQ(left.reason, right.reason);
        EXPECT_EQ(left.location, right.location);
        EXPECT_EQ(left.estimatedBytes, right.estimatedBytes);
        EXPECT_EQ(left.blockedReason, right.blockedReason);
        EXPECT_EQ(left.defaultEnabled, right.defaultEnabled);
        EXPECT_TRUE(left == right);
    }

    const std::vector<MaintenanceEntry>& entries = one.report->entries;
    ASSERT_EQ(entries.size(), several.report->entries.size()) << what;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const MaintenanceEntry& left = entries[index];
        const MaintenanceEntry& right = several.report->entries[index];
        SCOPED_TRACE(what + ", entry " + left.candidateID);
        EXPECT_EQ(left.candidateID, right.candidateID);
        EXPECT_EQ(left.name, right.name);
        EXPECT_EQ(left.status, right.status);
        EXPECT_EQ(left.message, right.message);
        EXPECT_EQ(left.reclaimedBytes, right.reclaimedBytes);
        EXPECT_EQ(left.location, right.location);
        EXPECT_EQ(left.plannedAction, right.plannedAction);
        EXPECT_EQ(left.estimatedBytes, right.estimatedBytes);
        EXPECT_EQ(left.fileCount, right.fileCount);
        EXPECT_EQ(left.details, right.details);
        EXPECT_EQ(left.detailsTruncated, right.detailsTruncated);
        EXPECT_EQ(left.supportsItemExclusions, right.supportsItemExclusions);
        EXPECT_EQ(left.protectedPaths, right.protectedPaths);
    }
    EXPECT_EQ(one.report->filesystemDeltaBytes, several.report->filesystemDeltaBytes) << what;
    EXPECT_EQ(one.log, several.log) << what;
}

TEST(WalkerCountTest, ScanAndDryRunAreTheSameOnOneWalkerAndOnSeveral) {
    struct Case {
        const char* what;
        std::function<void(const ScratchHome&)> tools;
    };
    const Case cases[] = {
        {"stand-in tools that answer",
         [](const ScratchHome& home) {
             testing::installStandInTool(home, "npm", "echo '~/.npm'");
             testing::installStandInTool(home, "pnpm", "echo '~/pnpm-store'");
             home.makeFile("pnpm-store/v3/files/00/a", 9000);
             testing::installStandInTool(home, "python3",
                                         "echo 'Package index page cache size: 12 kB'; echo 'Wheels size: 3 MB'");
             testing::installStandInTool(home, "docker",
                                         "echo '{\"Type\":\"Build Cache\",\"Reclaimable\":\"1.5GB (100%)\"}'");
         }},
        // npm and python3 of this machine; pnpm and docker as far as installed.
        {"the tools of this machine", [](const ScratchHome&) {}},
        {"tools that fail", [](const ScratchHome& home) { testing::installFailingStandInTools(home); }},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        buildCatalogue(home);
        c.tools(home);
        std::optional<Outcome> one;
        std::optional<Outcome> several;
        // Permissions hold for every walker, so the locked folder stays shut.
        const bool ran = testing::runObeyingPermissions([&] {
            one = scanAndPlan(home, 1);
            several = scanAndPlan(home, 4);
        });
        if (!ran) {
            one = scanAndPlan(home, 1);
            several = scanAndPlan(home, 4);
        }
        ASSERT_TRUE(one && several) << c.what;
        // The fixture reached every kind of row the walks measure and plan.
        ASSERT_GE(one->snapshot.candidates.size(), 8u) << c.what;
        const MaintenanceEntry* codex = nullptr;
        for (const MaintenanceEntry& entry : one->report->entries) {
            if (entry.candidateID == "codex-cache") codex = &entry;
        }
        ASSERT_NE(codex, nullptr) << c.what;
        // 360 files, the 5000 of the large folder and the hidden one; the
        // locked one too where permissions could not be made to hold.
        EXPECT_TRUE(codex->fileCount == 5361 || (!ran && codex->fileCount == 5362)) << c.what;
        EXPECT_EQ(codex->details.size(), 200u) << c.what;
        expectSameOutcome(*one, *several, c.what);
        fs::permissions(home.path("Library/Caches/Codex/o3/locked"), fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace dustlark
