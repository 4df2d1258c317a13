/*
 * Exercises two scanner steps that list locations for the user without offering to clean them:
 * leftover updater folders and protected places. Each test builds files under a scratch home,
 * points a test scanner at it and compares the appended rows with complete expected candidates.
 * Rows in both groups carry no cleanup action, so a change that made one cleanable would fail the
 * comparison.
 */
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/scratch_home.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::makeTestScanner;
using testing::ScratchHome;
using testing::setModificationTime;

TEST(ReportedLocationCatalogueTest, ReportsOldUpdaterFoldersInTheCachesFolder) {
    ScratchHome home;
    ScratchHome elsewhere;
    const Date now = std::chrono::system_clock::now();
    struct Case {
        const char* name;
        Date modified;
        bool reported;
    };
    // Name and age must both match. The cases put the age limit between 29 and 31 days, and show
    // that the suffixes are case-sensitive, must end the name, and don't count on a dot-folder.
    const Case cases[] = {
        {"com.example.app.ShipIt", now - 31 * 24h, true}, {"example-updater", now - 40 * 24h, true},
        {"com.other.app.ShipIt", now - 29 * 24h, false},  {"com.example.app.shipit", now - 31 * 24h, false},
        {"example-Updater", now - 31 * 24h, false},       {".hidden-updater", now - 31 * 24h, false},
        {"example-updater-old", now - 31 * 24h, false},
    };
    for (const Case& c : cases) {
        // Creating the file has to come first: adding an entry to a folder refreshes the folder's
        // modification time, which would undo the backdating below.
        home.makeFile(fs::path("Library/Caches") / c.name / "update.zip", 7'000);
        setModificationTime(home.path(fs::path("Library/Caches") / c.name), c.modified);
    }
    // Neither a plain file nor a link is a folder of updater data.
    setModificationTime(home.makeFile("Library/Caches/file-updater", 100), now - 31 * 24h);
    // The link has a matching name and points to a real directory outside this home, so only its
    // being a link can exclude it.
    setModificationTime(home.makeSymlink("Library/Caches/linked-updater", elsewhere.root()), now - 31 * 24h);

    std::vector<CleanupCandidate> rows;
    makeTestScanner(home).addUpdaterCaches(rows);
    std::vector<std::string> ids;
    for (const CleanupCandidate& row : rows) ids.push_back(row.id);
    // Sorting keeps the check independent of the order in which the directory is read.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"updater:com.example.app.ShipIt", "updater:example-updater"}));

    const auto shipIt = std::find_if(rows.begin(), rows.end(),
                                     [](const CleanupCandidate& row) { return row.name == "com.example.app.ShipIt"; });
    // Stops the test here if the row is absent, since the checks below dereference the iterator.
    ASSERT_NE(shipIt, rows.end());
    const fs::path folder = home.path("Library/Caches/com.example.app.ShipIt");
    EXPECT_EQ(*shipIt, (CleanupCandidate{"updater:com.example.app.ShipIt", "com.example.app.ShipIt", "Updater data",
                                         SafetyLevel::review,
                                         "Updater data can contain staged application updates. Dustlark reports this "
                                         "location but never cleans it.",
                                         folder.native(), SystemFacts::directorySize(folder), std::nullopt,
                                         CleanupAction::none(), false, std::nullopt, std::nullopt}));
    // The expected size above comes from SystemFacts::directorySize too, so a zero on both sides
    // would still compare equal. This check rules that out for a folder holding a 7,000-byte file.
    EXPECT_GT(*shipIt->estimatedBytes, 0);
}

TEST(ReportedLocationCatalogueTest, ListsTheProtectedLocationsThatExistPatternsFirst) {
    ScratchHome home;
    std::vector<CleanupCandidate> rows;
    makeTestScanner(home).addProtectedLocations(rows);
    EXPECT_TRUE(rows.empty());

    // A browser folder alone must not trigger the pattern; only children matching mcp-* do. Since
    // rows is still empty after this call, the same vector can be reused for the final comparison.
    home.makeFolder("Library/Caches/ms-playwright/chromium-1140");
    makeTestScanner(home).addProtectedLocations(rows);
    EXPECT_TRUE(rows.empty());

    home.makeFolder("Library/Caches/ms-playwright/mcp-chrome-profile");
    // Two matching profiles still give a single row, which is placed at the parent folder and has
    // the pattern in its id.
    home.makeFolder("Library/Caches/ms-playwright/mcp-firefox-profile");
    home.makeFolder(".ssh");
    home.makeFolder("Documents");
    // Creating this file also brings the Adobe folder into being, and the expected row names that
    // folder, not the file.
    home.makeFile("Library/Application Support/Adobe/presets.xml");
    makeTestScanner(home).addProtectedLocations(rows);

    const fs::path parent = home.path("Library/Caches/ms-playwright");
    // Protected rows leave the size empty, unlike updater rows, which carry a measured one.
    const auto neverClean = [](std::string id, std::string name, std::string reason, const fs::path& location) {
        return CleanupCandidate{
            std::move(id),     std::move(name), "Never clean", SafetyLevel::protected_, std::move(reason),
            location.native(), std::nullopt,    std::nullopt,  CleanupAction::none(),   false,
            std::nullopt,      std::nullopt};
    };
    // Order is part of the check: the pattern row leads, then the fixed locations. Documents comes
    // before .ssh although it was created later, so creation order plays no part.
    EXPECT_EQ(rows, (std::vector<CleanupCandidate>{
                        neverClean("protected:" + parent.native() + "/mcp-*", "Playwright MCP browser profiles",
                                   "Playwright MCP browser profiles hold logins and sessions.", parent),
                        neverClean("protected:" + home.path("Documents").native(), "Documents",
                                   "User documents are never cache.", home.path("Documents")),
                        neverClean("protected:" + home.path(".ssh").native(), "SSH keys",
                                   "Credentials are always protected.", home.path(".ssh")),
                        neverClean("protected:" + home.path("Library/Application Support/Adobe").native(),
                                   "Adobe application data",
                                   "Adobe presets, defaults, plugins, catalogs, and Creative Cloud data are protected.",
                                   home.path("Library/Application Support/Adobe")),
                    }));
}

}  // namespace
}  // namespace dustlark
