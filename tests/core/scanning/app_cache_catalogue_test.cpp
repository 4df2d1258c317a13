/*
 * These tests put cache folders into a scratch home, let SystemScanner add its rows for known
 * applications or for Adobe, and compare the rows field by field. The folders must exist before
 * the scan, since a missing one gives no row. Which applications run is decided by a fixed list,
 * handed over through makeTestScanner or held by the test so that it can count the reads; for
 * Adobe the caller may also state it outright. A running application takes away a row's size and
 * blocks it but leaves the row in the list, and a path that fails the safety checks becomes a row
 * for review with no action. Rows are picked by index, so their order is checked along the way.
 */
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/scratch_home.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::FixedApplicationList;
using testing::FixedProcessProvider;
using testing::makeTestScanner;
using testing::ScratchHome;

// The text is part of the row comparison, so a change of wording in the catalogue has to be made
// here as well.
const std::string cameraRawReason =
    "Adobe-documented, re-creatable Camera Raw cache. Manual only; excluded from weekly maintenance. Image previews "
    "may rebuild after cleanup.";

// The scanner adds to the vector it is given. Starting from an empty one makes index 0 the first
// row of this call.
std::vector<CleanupCandidate> knownAppRows(const SystemScanner& scanner) {
    std::vector<CleanupCandidate> rows;
    scanner.addKnownAppCaches(rows);
    return rows;
}

// With std::nullopt for isAdobeOpen the scanner looks at the application list itself; true or
// false is taken as given and the list is not read.
std::vector<CleanupCandidate> adobeRows(const SystemScanner& scanner, std::optional<bool> isAdobeOpen) {
    std::vector<CleanupCandidate> rows;
    scanner.addAdobeCaches(rows, isAdobeOpen);
    return rows;
}

TEST(AppCacheCatalogueTest, ARunningApplicationBlocksItsRowsAndLeavesThemUnmeasured) {
    ScratchHome home;
    // The order is that of the expected rows, three for Claude and then two for Codex, so
    // folders[3] and rows[3] belong together.
    const char* folders[] = {
        "Library/Application Support/Claude/Cache", "Library/Application Support/Claude/Code Cache",
        "Library/Application Support/Claude/GPUCache", "Library/Caches/Codex", "Library/Caches/com.openai.codex"};
    for (const char* folder : folders) home.makeFile(std::string(folder) + "/data", 5000);

    const auto rows = knownAppRows(makeTestScanner(home, {"Claude"}));
    // A blocked row keeps its action and its application, so it differs from an open one in three
    // places: no size, defaultEnabled false, and a blockedReason. With Claude running, the first
    // three rows look like that, while the two Codex rows are measured and enabled.
    const std::vector<CleanupCandidate> expected = {
        {"claude-cache", "Claude Cache", "AI applications", SafetyLevel::safe, "Re-creatable Electron web cache.",
         home.path(folders[0]).native(), std::nullopt, std::nullopt,
         CleanupAction::removeDirectory(home.path(folders[0])), false, AppFamily::claude,
         "Close Claude to scan and clean"},
        {"claude-code-cache", "Claude Code Cache", "AI applications", SafetyLevel::safe,
         "Re-creatable compiled Electron code cache.", home.path(folders[1]).native(), std::nullopt, std::nullopt,
         CleanupAction::removeDirectory(home.path(folders[1])), false, AppFamily::claude,
         "Close Claude to scan and clean"},
        {"claude-gpu-cache", "Claude GPU Cache", "AI applications", SafetyLevel::safe, "Re-creatable graphics cache.",
         home.path(folders[2]).native(), std::nullopt, std::nullopt,
         CleanupAction::removeDirectory(home.path(folders[2])), false, AppFamily::claude,
         "Close Claude to scan and clean"},
        {"codex-cache", "Codex Cache", "AI applications", SafetyLevel::safe,
         "Re-creatable Codex desktop application cache.", home.path(folders[3]).native(),
         SystemFacts::directorySize(home.path(folders[3])), std::nullopt,
         CleanupAction::removeDirectory(home.path(folders[3])), true, AppFamily::codex, std::nullopt},
        {"codex-bundle-cache", "Codex Bundle Cache", "AI applications", SafetyLevel::safe,
         "Re-creatable macOS bundle cache.", home.path(folders[4]).native(),
         SystemFacts::directorySize(home.path(folders[4])), std::nullopt,
         CleanupAction::removeDirectory(home.path(folders[4])), true, AppFamily::codex, std::nullopt},
    };
    EXPECT_EQ(rows, expected);
    // The expected sizes come from directorySize too, so a measurement that gave 0 for everything
    // would pass the comparison above. This check would catch it.
    EXPECT_GT(*rows[3].estimatedBytes, 0);

    // The second scanner sees ChatGPT running instead of Claude, which counts as Codex being open.
    // The blocking changes sides: the Codex row loses its size and the Claude row is enabled.
    const auto codexOpen = knownAppRows(makeTestScanner(home, {"ChatGPT"}));
    EXPECT_EQ(codexOpen[4].blockedReason, "Close Codex to scan and clean");
    EXPECT_FALSE(codexOpen[4].estimatedBytes.has_value());
    EXPECT_TRUE(codexOpen[0].defaultEnabled);
}

TEST(AppCacheCatalogueTest, AsksWhetherTheApplicationRunsForEveryExistingFolderOnly) {
    ScratchHome home;
    home.makeFolder("Library/Application Support/Claude/GPUCache");
    home.makeFolder("Library/Caches/com.openai.codex");
    // The test keeps its own pointer to the list, so that it can ask for the number of reads after
    // the scanner has used it.
    const auto applications = std::make_shared<FixedApplicationList>();
    const SystemScanner scanner(SafetyPolicy(home.root()), std::make_shared<FixedProcessProvider>(), nullptr,
                                applications);
    EXPECT_EQ(knownAppRows(scanner).size(), 2u);
    // Two folders exist, so there are two reads, one for each. Reading for the catalogue entries
    // without a folder as well would give a higher count, and reading once for the whole scan
    // would give 1.
    EXPECT_EQ(applications->readCount(), 2);
}

TEST(AppCacheCatalogueTest, OpenAdobeApplicationsBlockTheCameraRawRowsButNotTheReportedOnes) {
    ScratchHome home;
    home.makeFile("Library/Caches/Adobe Camera Raw 2/preview", 5000);
    home.makeFile("Library/Caches/Adobe Camera Raw/preview", 5000);
    home.makeFile("Library/Caches/Adobe Camera Raw BigTableGroupCache/table", 5000);
    const SystemScanner scanner = makeTestScanner(home);

    // The caller says that Adobe is open, so the outcome does not depend on the scanner's
    // application list.
    const auto open = adobeRows(scanner, true);
    ASSERT_EQ(open.size(), 3u);
    const fs::path v2 = home.path("Library/Caches/Adobe Camera Raw 2");
    EXPECT_EQ(open[0], (CleanupCandidate{"adobe-camera-raw-cache-v2", "Adobe Camera Raw Cache", "Adobe",
                                         SafetyLevel::safe, cameraRawReason, v2.native(), std::nullopt, std::nullopt,
                                         CleanupAction::removeDirectory(v2), false, AppFamily::adobe,
                                         "Close Adobe apps to scan and clean"}));
    EXPECT_EQ(open[1].id, "adobe-camera-raw-cache-legacy");
    EXPECT_EQ(open[1].name, "Adobe Camera Raw Legacy Cache");
    EXPECT_EQ(open[1].blockedReason, "Close Adobe apps to scan and clean");
    EXPECT_FALSE(open[1].estimatedBytes.has_value());
    const fs::path bigTable = home.path("Library/Caches/Adobe Camera Raw BigTableGroupCache");
    // The auxiliary cache is measured even with Adobe open. It can't be cleaned from here, as its
    // action is none, so it has no application to wait for and no blockedReason.
    EXPECT_EQ(open[2], (CleanupCandidate{"adobe-review-camera-raw-bigtable", "Adobe Camera Raw Auxiliary Cache",
                                         "Adobe-managed cache", SafetyLevel::review,
                                         "This related Camera Raw data is reported for visibility but is not included "
                                         "in automatic cleanup. Review it in Finder or use Adobe's own cache controls.",
                                         bigTable.native(), SystemFacts::directorySize(bigTable), std::nullopt,
                                         CleanupAction::none(), false, std::nullopt, std::nullopt}));

    // The same scanner is asked again with the other answer, and the rows follow it: nothing of
    // the first call is kept.
    const auto closed = adobeRows(scanner, false);
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[0].estimatedBytes, SystemFacts::directorySize(v2));
    EXPECT_GT(*closed[0].estimatedBytes, 0);
    EXPECT_EQ(closed[0].blockedReason, std::nullopt);
    // Closing Adobe lifts the block but does not switch the row on. Camera Raw stays a manual
    // choice, so defaultEnabled is false in both states.
    EXPECT_FALSE(closed[0].defaultEnabled);
    EXPECT_EQ(closed[0].requiresClosedApp, AppFamily::adobe);
}

// The cache folder is a link into a second scratch home. Adobe is stated to be closed, so the
// block can only come from the link. Comparing the whole vector also shows that this one folder
// leads to one row.
TEST(AppCacheCatalogueTest, ALinkedCameraRawFolderBecomesAReviewRowThatFailedTheSafetyChecks) {
    ScratchHome home;
    ScratchHome elsewhere;
    elsewhere.makeFile("preview", 5000);
    const fs::path link = home.makeSymlink("Library/Caches/Adobe Camera Raw", elsewhere.root());
    const auto rows = adobeRows(makeTestScanner(home), false);
    // The row changes kind entirely: review instead of safe, no size, no action and no application
    // to close. The link's own path is shown, not the folder it leads to.
    EXPECT_EQ(rows, (std::vector<CleanupCandidate>{
                        {"adobe-camera-raw-cache-legacy", "Adobe Camera Raw Legacy Cache", "Adobe", SafetyLevel::review,
                         "This Camera Raw location does not pass the direct-cleanup safety boundary. Dustlark will "
                         "not inspect or clean it.",
                         link.native(), std::nullopt, std::nullopt, CleanupAction::none(), false, std::nullopt,
                         "Location failed safety checks"}}));
}

// Two different causes leave a row without a size, and each has its own wording. The media cache
// folders are real but lie in a protected location; the After Effects folder is a link that leads
// out of the home.
TEST(AppCacheCatalogueTest, ExplainsWhyAnAdobeManagedFolderWasNotMeasured) {
    ScratchHome home;
    ScratchHome elsewhere;
    home.makeFile("Library/Application Support/Adobe/Common/Media Cache/clip.cfa", 5000);
    home.makeFile("Library/Application Support/Adobe/Common/Media Cache Files/clip.pek", 5000);
    home.makeSymlink("Library/Caches/Adobe/After Effects", elsewhere.root());
    const auto rows = adobeRows(makeTestScanner(home), false);
    ASSERT_EQ(rows.size(), 3u);

    const std::string adobeDataReason =
        "This shared Adobe application-data location is protected and is not measured. Dustlark will never clean it; "
        "use Review in Finder or Adobe's own cache controls.";
    EXPECT_EQ(rows[0].id, "adobe-review-premiere-media-cache");
    EXPECT_EQ(rows[0].name, "Adobe Shared Media Cache");
    EXPECT_EQ(rows[1].id, "adobe-review-premiere-media-files");
    EXPECT_EQ(rows[1].name, "Adobe Shared Media Cache Files");
    // Both folders hold a 5000-byte file, so the missing size means that they were not measured,
    // not that they were empty.
    for (int index : {0, 1}) {
        EXPECT_EQ(rows[index].reason, adobeDataReason);
        EXPECT_EQ(rows[index].estimatedBytes, std::nullopt);
        EXPECT_EQ(rows[index].blockedReason, "Size not measured—Adobe application data is protected");
        EXPECT_EQ(rows[index].safety, SafetyLevel::review);
        EXPECT_TRUE(rows[index].action.isNone());
    }
    EXPECT_EQ(rows[2],
              (CleanupCandidate{"adobe-review-after-effects-disk-cache", "After Effects Disk Cache",
                                "Adobe-managed cache", SafetyLevel::review,
                                "This Adobe-managed location was not measured because its path failed the "
                                "safety boundary. Review it manually in Finder.",
                                home.path("Library/Caches/Adobe/After Effects").native(), std::nullopt, std::nullopt,
                                CleanupAction::none(), false, std::nullopt, "Location not measured—review manually"}));
}

TEST(AppCacheCatalogueTest, AsksOnceWhetherAdobeRunsUnlessTheCallerSays) {
    ScratchHome home;
    // Photoshop is one of the names that count as Adobe running.
    const auto applications = std::make_shared<FixedApplicationList>(FixedApplicationList::named({"Photoshop"}));
    const SystemScanner scanner(SafetyPolicy(home.root()), std::make_shared<FixedProcessProvider>(), nullptr,
                                applications);
    EXPECT_TRUE(adobeRows(scanner, std::nullopt).empty());
    // No Adobe folder exists yet, and still the list has been read once: the question is asked
    // before any folder is found.
    EXPECT_EQ(applications->readCount(), 1);

    home.makeFolder("Library/Caches/Adobe Camera Raw 2");
    home.makeFolder("Library/Caches/Adobe Camera Raw");
    const auto rows = adobeRows(scanner, std::nullopt);
    // Two rows need the answer, but the count rises from 1 to 2 only. The single answer serves the
    // whole call, so the two rows cannot disagree about whether Adobe runs.
    EXPECT_EQ(applications->readCount(), 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].blockedReason, "Close Adobe apps to scan and clean");

    // The caller's false wins although Photoshop is in the list, and the read count stays at 2.
    EXPECT_EQ(adobeRows(scanner, false)[0].blockedReason, std::nullopt);
    EXPECT_EQ(applications->readCount(), 2);
}

}  // namespace
}  // namespace dustlark
