// The developer-tool rows. npm, pnpm, python3 and docker are played by
// stand-in scripts (tests/support/stand_in_tools.h) for the answers the real
// tools cannot give here; scanner_real_tools_test.cpp runs the real ones.
#include "core/maintenance/maintenance_log.h"
#include "core/paths/path_forms.h"
#include "core/platform/command_environment.h"
#include "core/records/byte_formatting.h"
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::allocatedBytes;
using testing::FixedApplicationList;
using testing::FixedProcessProvider;
using testing::installFailingStandInTools;
using testing::installStandInTool;
using testing::makeTestScanner;
using testing::ScratchHome;
using testing::setModificationTime;

// Twice the 30-day limit, so files dated this way are old beyond doubt. It is worked out once,
// when the test program starts.
const Date longAgo = std::chrono::system_clock::now() - 60 * 24h;

// Starts from an empty vector, so an empty result means that the Homebrew part added nothing.
std::vector<CleanupCandidate> homebrewRows(const SystemScanner& scanner) {
    std::vector<CleanupCandidate> rows;
    scanner.addHomebrewCache(rows);
    return rows;
}

// This one call covers npm, pnpm and pip. A test about one of them therefore makes the others fail
// first with installFailingStandInTools, so that tools installed on the machine cannot add rows or
// change them.
std::vector<CleanupCandidate> packageManagerRows(const SystemScanner& scanner) {
    std::vector<CleanupCandidate> rows;
    scanner.addPackageManagerCaches(rows);
    return rows;
}

// --- Homebrew ----------------------------------------------------------------

TEST(DeveloperToolCatalogueTest, HomebrewReportsOnlyFilesOlderThanThirtyDays) {
    ScratchHome home;
    home.makeFile("Library/Caches/Homebrew/downloads/fresh.tar.gz", 20'000);
    home.makeFile("Library/Caches/Homebrew/fresh.json", 100);
    // 29 days here and 31 below lie on either side of the 30-day limit with a day to spare, so the
    // time the test itself takes cannot move a file across it. The file made just before keeps its
    // fresh date.
    setModificationTime(home.path("Library/Caches/Homebrew/fresh.json"), std::chrono::system_clock::now() - 29 * 24h);
    EXPECT_TRUE(homebrewRows(makeTestScanner(home)).empty());

    const fs::path old = home.makeFile("Library/Caches/Homebrew/downloads/old.bottle.tar.gz", 20'000);
    setModificationTime(old, std::chrono::system_clock::now() - 31 * 24h);
    const fs::path folder = home.path("Library/Caches/Homebrew");
    // The two fresh files are still there but appear neither in the count of 1 nor in the size.
    // That size is compared with the allocated bytes of the old file and not with the 20'000 bytes
    // written to it.
    EXPECT_EQ(homebrewRows(makeTestScanner(home)),
              (std::vector<CleanupCandidate>{
                  {"homebrew-cache", "Homebrew Download Cache", "Developer tools", SafetyLevel::safe,
                   "1 cached download file(s) older than 30 days; installed packages are not touched.", folder.native(),
                   allocatedBytes(old), std::nullopt, CleanupAction::removeFilesOlderThan(folder, 30), true,
                   std::nullopt, std::nullopt}}));
}

TEST(DeveloperToolCatalogueTest, HomebrewCountsHiddenAndNestedFilesButNoLinks) {
    ScratchHome home;
    ScratchHome elsewhere;
    const fs::path outside = elsewhere.makeFile("outside.tar.gz", 50'000);
    elsewhere.makeFile("folder/inside.tar.gz", 50'000);
    // The link targets are old as well. If the walk followed a link, they would be counted, and
    // both the count and the sum would come out too high.
    setModificationTime(outside, longAgo);
    setModificationTime(elsewhere.path("folder/inside.tar.gz"), longAgo);

    std::int64_t expected = 0;
    // The four names stand for a plain file, a hidden one, one three folders down and an empty
    // one. The empty one adds nothing to the size but counts as a file, hence the "4" checked
    // below.
    for (const char* file : {"a.tar.gz", ".hidden", "deep/er/still/b.json", "empty"}) {
        const fs::path location =
            home.makeFile(fs::path("Library/Caches/Homebrew") / file, std::string(file) == "empty" ? 0 : 9'000);
        setModificationTime(location, longAgo);
        expected += allocatedBytes(location);
    }
    const fs::path fileLink = home.makeSymlink("Library/Caches/Homebrew/link.tar.gz", outside);
    const fs::path folderLink = home.makeSymlink("Library/Caches/Homebrew/linked", elsewhere.path("folder"));
    // The links get an old date too, so their age can't be the reason they are left out.
    setModificationTime(fileLink, longAgo);
    setModificationTime(folderLink, longAgo);

    const auto rows = homebrewRows(makeTestScanner(home));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].reason.starts_with("4 cached download file(s)"));
    EXPECT_EQ(rows[0].estimatedBytes, expected);
}

// The number of old files decides whether there is a row, not their size: one empty file gives a
// row of 0 bytes.
TEST(DeveloperToolCatalogueTest, HomebrewGivesARowForOneOldEmptyFile) {
    ScratchHome home;
    setModificationTime(home.makeFile("Library/Caches/Homebrew/empty"), longAgo);
    const auto rows = homebrewRows(makeTestScanner(home));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].estimatedBytes, 0);
}

// --- npm, pnpm, pip -------------------------------------------------------------

TEST(DeveloperToolCatalogueTest, NpmUsesTheCacheItReportsOrFallsBackToDotNpm) {
    struct Case {
        const char* label;
        std::string script;
        std::string expectedRoot;
    };
    // An answer counts if npm succeeds and its output is one absolute path, where a leading "~"
    // stands for the home folder. A warning in front makes two lines, a failed run is ignored even
    // when it printed a good path, and a relative path has no fixed meaning. printf '\377' writes
    // the single byte 0xFF, which no UTF-8 text can contain.
    const std::vector<Case> cases = {
        {"absolute path", "echo \"$HOME/custom-npm\"", "custom-npm"},
        {"tilde path", "echo '~/custom-npm'", "custom-npm"},
        {"warning first", "echo 'npm WARN config ignored'; echo \"$HOME/custom-npm\"", ".npm"},
        {"failure", "echo \"$HOME/custom-npm\"; exit 1", ".npm"},
        {"relative", "echo custom-npm", ".npm"},
        {"not UTF-8", "printf '\\377'", ".npm"},
    };
    for (const Case& c : cases) {
        // Each case has a home of its own, so no script or file is left over from the one before.
        ScratchHome home;
        installFailingStandInTools(home);
        const fs::path npm = installStandInTool(home, "npm", c.script);
        // Both candidate folders are filled, and with different amounts. A row that named the
        // right folder but measured the other one would show the wrong size.
        home.makeFile("custom-npm/_cacache/content-v2/sha512/aa", 12'000);
        home.makeFile(".npm/_cacache/content-v2/sha512/bb", 24'000);

        const auto rows = packageManagerRows(makeTestScanner(home));
        ASSERT_EQ(rows.size(), 1u) << c.label;
        const fs::path cache = home.path(c.expectedRoot) / "_cacache";
        EXPECT_EQ(rows[0], (CleanupCandidate{"npm-cache", "npm Cache", "Developer tools", SafetyLevel::safe,
                                             "npm's verified re-downloadable content cache.", cache.native(),
                                             SystemFacts::directorySize(cache), cache,
                                             CleanupAction::runCommand({npm, {"cache", "clean", "--force"}}), true,
                                             std::nullopt, std::nullopt}))
            << c.label;
    }
}

TEST(DeveloperToolCatalogueTest, NpmGivesNoRowForAMissingOrEmptyCache) {
    ScratchHome home;
    installFailingStandInTools(home);
    EXPECT_TRUE(packageManagerRows(makeTestScanner(home)).empty());
    // Folders without a file still count as an empty cache. The first check ran with no .npm
    // folder at all, so the two steps cover missing and empty.
    home.makeFolder(".npm/_cacache/index-v5");
    EXPECT_TRUE(packageManagerRows(makeTestScanner(home)).empty());
}

TEST(DeveloperToolCatalogueTest, AProtectedToolCacheIsReportedUnmeasuredWhetherOrNotItExists) {
    ScratchHome home;
    installFailingStandInTools(home);
    installStandInTool(home, "npm", "echo '~/Documents/npm'");
    installStandInTool(home, "pnpm", "echo '~/Desktop/pnpm-store'");
    // The pnpm store exists and has content, while npm's folder is never created. Both get a row:
    // the user should learn of the setting even before anything is stored there. An ordinary npm
    // cache that is missing gives none.
    home.makeFile("Desktop/pnpm-store/v3/files/aa", 10'000);

    const auto rows = packageManagerRows(makeTestScanner(home));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "npm-cache");
    // npm reports the folder above its content cache, so "_cacache" is appended. The pnpm answer
    // names the store itself and is used as it stands.
    EXPECT_EQ(rows[0].location, home.path("Documents/npm/_cacache").native());
    EXPECT_EQ(rows[1].id, "pnpm-store");
    EXPECT_EQ(rows[1].name, "pnpm Unreferenced Store Packages");
    EXPECT_EQ(rows[1].location, home.path("Desktop/pnpm-store").native());
    // Neither row offers anything to do: no size, no action, not enabled, and a blockedReason that
    // points to the tool's own setting.
    for (const CleanupCandidate& row : rows) {
        EXPECT_EQ(row.safety, SafetyLevel::review);
        EXPECT_EQ(row.estimatedBytes, std::nullopt);
        EXPECT_TRUE(row.action.isNone());
        EXPECT_FALSE(row.defaultEnabled);
        EXPECT_EQ(row.blockedReason, "Protected location—change tool settings");
    }
}

TEST(DeveloperToolCatalogueTest, PnpmQuotesTheStoreSizeInItsReasonOnly) {
    ScratchHome home;
    installFailingStandInTools(home);
    const fs::path pnpm = installStandInTool(home, "pnpm", "echo '~/stores/pnpm'");
    // A store made up of folders alone is empty and gives no row, as with npm.
    home.makeFolder("stores/pnpm/v3");
    EXPECT_TRUE(packageManagerRows(makeTestScanner(home)).empty());

    home.makeFile("stores/pnpm/v3/files/00/aa", 30'000);
    const fs::path store = home.path("stores/pnpm");
    const auto rows = packageManagerRows(makeTestScanner(home));
    // estimatedBytes stays unset because pruning removes only the packages no project refers to,
    // and the size of the store does not tell how much that is. The total goes into the text,
    // where it can't be added to an amount to be freed.
    EXPECT_EQ(rows, (std::vector<CleanupCandidate>{
                        {"pnpm-store", "pnpm Unreferenced Store Packages", "Developer tools", SafetyLevel::safe,
                         "The store is " + ByteFormatting::string(*SystemFacts::directorySize(store)) +
                             "; only packages no longer referenced by projects are pruned.",
                         store.native(), std::nullopt, store, CleanupAction::runCommand({pnpm, {"store", "prune"}}),
                         true, std::nullopt, std::nullopt}}));

    // Without an answer, the default store.
    installStandInTool(home, "pnpm", "exit 2");
    // The store from the first half is still there and filled, so this shows that a failed query
    // leads to the default folder and not to the last known one. The row names "store", not the
    // "v3" folder inside it.
    home.makeFile("Library/pnpm/store/v3/files/00/bb", 30'000);
    const auto fallback = packageManagerRows(makeTestScanner(home));
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].location, home.path("Library/pnpm/store").native());
}

TEST(DeveloperToolCatalogueTest, PipReportsTheSizesItsToolPrints) {
    struct Case {
        std::string script;
        std::optional<std::int64_t> expected;
    };
    // The two sizes are added in decimal units: 150 kB is 150'000 and 3.0 kB is 3'000, together
    // 153'000. A sum of 0 gives no row, and neither does output without sizes. After a failed run
    // even a readable size is ignored.
    const Case cases[] = {
        {"echo 'Package index page cache size: 150 kB'; echo 'Locally built wheels size: 3.0 kB'", 153'000},
        {"echo 'Package index page cache size: 150 kB'; exit 1", std::nullopt},
        {"echo 'Package index page cache size: 0 bytes'; echo 'Locally built wheels size: 0 bytes'", std::nullopt},
        {"echo 'No module named pip'", std::nullopt},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        installFailingStandInTools(home);
        // The first line of the script ends it with status 9 for any arguments other than "-m pip
        // cache info". The question for pip's folder therefore fails here, and the row falls back
        // to the usual folder.
        const fs::path python =
            installStandInTool(home, "python3", "[ \"$*\" = '-m pip cache info' ] || exit 9\n" + c.script);
        const auto rows = packageManagerRows(makeTestScanner(home));
        if (!c.expected) {
            EXPECT_TRUE(rows.empty()) << c.script;
            continue;
        }
        const fs::path folder = home.path("Library/Caches/pip");
        // The pip folder is not created in this test, and the row appears all the same, because
        // its size is what pip prints and not a measurement on disk.
        EXPECT_EQ(rows, (std::vector<CleanupCandidate>{
                            {"pip-cache", "pip Download and Wheel Cache", "Developer tools", SafetyLevel::safe,
                             "pip's re-downloadable package archive and wheel cache.", folder.native(), *c.expected,
                             folder, CleanupAction::runCommand({python, {"-m", "pip", "cache", "purge"}}), true,
                             std::nullopt, std::nullopt}}))
            << c.script;
    }
}

// The pip row names, measures and plans the folder pip reports for
// "cache dir", which is where "cache purge" cleans. Only a folder below the
// home folder, reached without a link, that holds nothing but pip's cache is
// offered; a folder outside the home folder or reached through a link is
// reported without being measured or offered, and so is one that holds
// Dustlark's own files, another catalogued folder or a protected location.
// An answer that names no folder gives the usual one.
TEST(DeveloperToolCatalogueTest, PipUsesTheFolderPipReportsAndOffersNoneOutsideTheHome) {
    // The three shapes a pip row can take: offered for cleaning, or reported without an offer for
    // one of two reasons, each with its own wording.
    enum class Row { cleanable, outsideHome, protectedLocation };
    struct Case {
        const char* label;
        std::string answer;          // the stand-in's "cache dir" script; OUTSIDE is a folder outside the home
        std::string expectedFolder;  // below the home; "OUTSIDE/…" below the outside folder
        Row row;
    };
    ScratchHome names;  // for the places of folders that PlatformFolders chooses
    // Turns a place below the names home into a relative path, which can then be applied to the
    // separate home that each case creates.
    const auto below = [&names](const fs::path& location) { return fs::relative(location, names.root()).native(); };
    const std::string logFolder = below(MaintenanceLog::directory(names.root()));
    const std::string usual = "Library/Caches/pip";
    // "The usual folder" answers with .cache/pip while the expectation is written
    // Library/Caches/pip, so the two spellings have to lead to one folder. The case that climbs
    // out with ".." names the outside folder by its last component, which works because both
    // scratch homes lie in the same parent folder. An answer that gives no existing folder falls
    // back to the usual one; an existing folder in the wrong place is reported and not replaced,
    // as pip would go on cleaning there.
    const std::vector<Case> cases = {
        {"the usual folder", "echo \"$HOME/.cache/pip\"", usual, Row::cleanable},
        {"a folder of its own", "echo \"$HOME/stores/pip\"", "stores/pip", Row::cleanable},
        {"a tilde path", "echo '~/stores/pip'", "stores/pip", Row::cleanable},
        {"dots that stay in the home", "echo \"$HOME/stores/x/../pip\"", "stores/pip", Row::cleanable},
        {"no answer", "exit 1", usual, Row::cleanable},
        {"a warning first", "echo 'WARNING: config ignored'; echo \"$HOME/stores/pip\"", usual, Row::cleanable},
        {"two lines", "echo \"$HOME/stores/pip\"; echo \"$HOME/stores/pip\"", usual, Row::cleanable},
        {"a relative path", "echo stores/pip", usual, Row::cleanable},
        {"a regular file", "echo \"$HOME/stores/file\"", usual, Row::cleanable},
        {"a folder that does not exist", "echo \"$HOME/stores/missing\"", usual, Row::cleanable},
        // pip resolves links: a cache folder moved to another disk is named
        // where it now lies.
        {"the usual folder through a link", "readlink -f \"$HOME/.cache/pip\"", usual, Row::cleanable},
        {"a protected folder", "echo \"$HOME/Documents/pip\"", "Documents/pip", Row::protectedLocation},
        {"outside the home folder", "echo \"$OUTSIDE/pip\"", "OUTSIDE/pip", Row::outsideHome},
        {"dots that climb out of the home", "echo \"$HOME/../$(basename \"$OUTSIDE\")/pip\"", "OUTSIDE/pip",
         Row::outsideHome},
        {"a link on the way out of the home", "echo '~/.cache/piplink/pip'", ".cache/piplink/pip", Row::outsideHome},
        {"a link on the way within the home", "echo \"$HOME/stores/alias/pip\"", "stores/alias/pip", Row::outsideHome},
        {"a folder that is a link", "echo \"$HOME/stores/pip-link\"", "stores/pip-link", Row::outsideHome},
        // pip's folder is the one the system reaches: "deeplink/.." is the outside
        // folder, though the text names "stores/pip".
        {"dots that climb back over a link", "echo \"$HOME/stores/deeplink/../pip\"", "stores/pip", Row::outsideHome},
        {"the home folder itself", "echo '~'", "", Row::protectedLocation},
        {"the configuration folder", "echo \"$HOME/.config\"", ".config", Row::protectedLocation},
        {"Dustlark's log folder", "echo \"$HOME/" + logFolder + "\"", logFolder, Row::protectedLocation},
        // The query runs in Dustlark's command working folder.
        {"Dustlark's command working folder", "pwd", below(CommandEnvironment::workingDirectory(names.root())),
         Row::protectedLocation},
        {"npm's folder", "echo \"$HOME/.npm\"", ".npm", Row::protectedLocation},
        {"a folder that holds Homebrew's downloads", "echo \"$HOME/.cache/..\"/.cache", ".cache",
         Row::protectedLocation},
    };
    for (const Case& c : cases) {
        ScratchHome outside;
        ScratchHome home;
        installFailingStandInTools(home);
        const fs::path python =
            installStandInTool(home, "python3",
                               "OUTSIDE='" + outside.root().native() +
                                   "'\n"
                                   "case \"$*\" in\n"
                                   "  '-m pip cache info') echo 'Locally built wheels size: 4 kB' ;;\n"
                                   "  '-m pip cache dir') " +
                                   c.answer +
                                   " ;;\n"
                                   "  *) exit 9 ;;\n"
                                   "esac\n");
        home.makeFile("Library/Caches/pip/wheels/a.whl", 4'000);
        home.makeFile("stores/pip/wheels/b.whl", 8'000);
        // The system can only walk through "stores/x/.." if x exists, so the case with dots inside
        // the home needs this folder.
        home.makeFolder("stores/x");
        home.makeFile("stores/file", 100);
        // alias leads back to stores, so stores/alias/pip is stores/pip reached through a link. It
        // never leaves the home, which tests the rule about links apart from the one about being
        // outside.
        home.makeSymlink("stores/alias", home.path("stores"));
        home.makeSymlink("stores/pip-link", home.path("stores/pip"));
        outside.makeFile("pip/wheels/c.whl", 16'000);
        home.makeSymlink(".cache/piplink", outside.root());
        // The parent of the folder that deeplink leads to is the outside root, so
        // "deeplink/../pip" arrives at outside/pip, which exists. Folded as text it would be
        // stores/pip, which exists too, so both readings find a folder.
        home.makeSymlink("stores/deeplink", outside.makeFolder("dir"));
        // These four files give other owners a place in the home: Homebrew, npm and Dustlark
        // itself. A pip folder that contains one of them must not be offered, since purging it
        // might take their files along.
        home.makeFile("Library/Caches/Homebrew/downloads/d.tar.gz", 1'000);
        home.makeFile(".npm/_cacache/index-v5/entry", 1'000);
        home.makeFile(fs::path(logFolder) / "maintenance.log", 100);
        home.makeFile("Library/Preferences/com.orvel.Dustlark.json", 100);
        // This has to run after the files above are made, because it moves the whole cache folder,
        // wheels included, and puts a link in its place. pip then answers with the new place,
        // disk/Caches/pip, but the row should keep the usual name and stay cleanable, since both
        // lead to the same folder. The rename works as long as both scratch homes are on one file
        // system.
        if (std::string(c.label) == "the usual folder through a link") {
            const fs::path disk = outside.root() / "disk";
            fs::create_directories(disk);
            fs::rename(home.path("Library/Caches"), disk / "Caches");
            home.makeSymlink("Library/Caches", disk / "Caches");
        }

        std::vector<CleanupCandidate> rows;
        makeTestScanner(home).addPackageManagerCaches(rows);
        // The row is looked up by id because it is not alone: npm fails here, falls back to .npm
        // and gives a row of its own for the file placed there.
        const auto pip =
            std::find_if(rows.begin(), rows.end(), [](const CleanupCandidate& row) { return row.id == "pip-cache"; });
        // An ASSERT, because the iterator is dereferenced next and the end of the vector has no
        // row behind it.
        ASSERT_NE(pip, rows.end()) << c.label;
        const CleanupCandidate& row = *pip;
        // substr(8) drops the eight characters of "OUTSIDE/", so "OUTSIDE/pip" becomes "pip" below
        // the outside root. Anything else is taken as relative to the home of the case.
        const fs::path folder = c.expectedFolder.starts_with("OUTSIDE/") ? outside.root() / c.expectedFolder.substr(8)
                                                                         : home.path(c.expectedFolder);
        const std::string name = "pip Download and Wheel Cache";
        // A row that is reported but neither measured nor offered.
        const auto unoffered = [&](const std::string& where, const std::string& blockedReason) {
            // The location is shown as pip's answer names it, with links left in place: the case
            // through .cache/piplink keeps that name although the folder lies elsewhere. The user
            // can then recognise the setting that has to change.
            return CleanupCandidate{"pip-cache",
                                    name,
                                    "Developer tools",
                                    SafetyLevel::review,
                                    "This tool is configured to keep its cache " + where +
                                        ". Dustlark will not inspect or clean it. Change the tool's cache setting "
                                        "before trying again.",
                                    literalPath(folder),
                                    std::nullopt,
                                    std::nullopt,
                                    CleanupAction::none(),
                                    false,
                                    std::nullopt,
                                    blockedReason};
        };
        switch (c.row) {
            case Row::cleanable:
                EXPECT_EQ(row, (CleanupCandidate{"pip-cache", name, "Developer tools", SafetyLevel::safe,
                                                 "pip's re-downloadable package archive and wheel cache.",
                                                 folder.native(), 4'000, folder,
                                                 CleanupAction::runCommand({python, {"-m", "pip", "cache", "purge"}}),
                                                 true, std::nullopt, std::nullopt}))
                    << c.label;
                break;
            case Row::outsideHome:
                // This wording also covers links that stay in the home, such as stores/alias/pip.
                // A link on the way is enough, wherever it leads.
                EXPECT_EQ(row, unoffered("outside the home folder", "Outside the home folder—change tool settings"))
                    << c.label;
                break;
            case Row::protectedLocation:
                // The same answer serves folders that are protected, folders that contain
                // Dustlark's files and folders that contain another tool's cache. The home folder
                // itself belongs here, as it contains all of these.
                EXPECT_EQ(row, unoffered("inside a protected location", "Protected location—change tool settings"))
                    << c.label;
                break;
        }
    }
}

// A home folder reached through a link (/home standing for /var/home): pip
// names a folder of its own below the resolved home, and the row keeps it
// below the home folder as the user names it, offered for cleaning.
TEST(DeveloperToolCatalogueTest, PipsFolderBelowAHomeReachedThroughALinkStaysInTheHome) {
    // One scratch home holds nothing but the link named "home"; the other is the real home with
    // the tools and the files.
    ScratchHome elsewhere;
    ScratchHome real;
    const fs::path linked = elsewhere.makeSymlink("home", real.root());
    installFailingStandInTools(real);
    installStandInTool(real, "python3",
                       "case \"$*\" in\n"
                       "  '-m pip cache info') echo 'Locally built wheels size: 4 kB' ;;\n"
                       "  '-m pip cache dir') echo '" +
                           real.root().native() +
                           "/stores/pip' ;;\n"
                           "  *) exit 9 ;;\n"
                           "esac\n");
    real.makeFile("stores/pip/wheels/b.whl", 8'000);

    std::vector<CleanupCandidate> rows;
    // The scanner is built by hand because its policy needs the linked spelling of the home, while
    // makeTestScanner is given a ScratchHome and not a path.
    SystemScanner(
        SafetyPolicy(linked), std::make_shared<FixedProcessProvider>(), [] { return std::chrono::system_clock::now(); },
        std::make_shared<FixedApplicationList>())
        .addPackageManagerCaches(rows);
    ASSERT_EQ(rows.size(), 1u);
    // pip answered with the real path, which as text does not begin with the linked home. The row
    // has the part below the home, "stores/pip", put back under the name the user knows, and it
    // counts as inside.
    EXPECT_EQ(rows[0].location, (linked / "stores/pip").native());
    EXPECT_EQ(rows[0].safety, SafetyLevel::safe);
    EXPECT_EQ(rows[0].blockedReason, std::nullopt);
    EXPECT_EQ(rows[0].measurementURL, linked / "stores/pip");
}

TEST(DeveloperToolCatalogueTest, EnormousToolOutputIsHandledLikeAnyOtherAnswer) {
    ScratchHome home;
    installFailingStandInTools(home);
    // 64 MiB of noise before the path: not a path, so npm falls back.
    installStandInTool(home, "npm", "head -c 67108864 /dev/zero | tr '\\0' 'n'; echo; echo \"$HOME/custom\"");
    // The fallback needs a filled cache, since an empty one would give no row and the test could
    // not tell a fallback from a scan that gave up. A reader that waited for the tool to end
    // before emptying its pipe would hang on this much output.
    home.makeFile(".npm/_cacache/aa", 10'000);
    const auto rows = packageManagerRows(makeTestScanner(home));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].location, home.path(".npm/_cacache").native());
}

// --- npx packages ----------------------------------------------------------------

class NpxCatalogueTest : public ::testing::Test {
protected:
    // A package folder, dated long ago with everything in it.
    fs::path makePackage(const std::string& name, const std::string& manifest) {
        // The dates are set after everything is written, because adding an entry to a folder
        // renews that folder's own date. The loop reaches the direct children, node_modules and
        // package.json, and the package folder comes last. The files further down keep today's
        // date, and the package still has to count as old, so the decision can't depend on them.
        const fs::path folder = home.makeFolder(".npm/_npx/" + name);
        home.makeFile(".npm/_npx/" + name + "/node_modules/tool/index.js", 8'000);
        home.writeText(".npm/_npx/" + name + "/package.json", manifest);
        for (const auto& entry : fs::directory_iterator(folder)) setModificationTime(entry.path(), longAgo);
        setModificationTime(folder, longAgo);
        return folder;
    }

    // Builds the scanner directly to give it a clock that counts its reads. The clock refers to
    // the fixture, which is fine because the scanner does not outlive this call.
    std::vector<CleanupCandidate> rows(std::shared_ptr<const RunningProcessProvider> processes) {
        const SystemScanner scanner(
            SafetyPolicy(home.root()), std::move(processes),
            [this] {
                ++clockReads;
                return std::chrono::system_clock::now();
            },
            std::make_shared<FixedApplicationList>());
        std::vector<CleanupCandidate> candidates;
        scanner.addNpxPackages(candidates);
        return candidates;
    }

    ScratchHome home;
    // The test framework makes a new fixture for each test, so the count starts at 0 each time and
    // adds up over the calls of rows within one test.
    int clockReads = 0;
};

TEST_F(NpxCatalogueTest, DecidesEachPackageFolderAndMeasuresItWhateverTheDecision) {
    const fs::path old = makePackage("1111111111111111", R"({"dependencies":{"@scope/server":"1.0.0","aaa":"2"}})");
    // This package is left with its fresh dates and has no package.json, so it counts as recent
    // and its row has to take the folder name as its title.
    const fs::path recent = home.makeFolder(".npm/_npx/0000000000000000/node_modules");
    home.makeFile(".npm/_npx/0000000000000000/node_modules/x.js", 4'000);
    // A manifest that can't be read must not drop the package. The title falls back to the folder
    // name, as checked below.
    const fs::path inUse = makePackage("2222222222222222", "not json");
    // Not npx installs: a wrong name, no layout.
    makePackage("ABCDEF0123456789", "{}");
    home.makeFile(".npm/_npx/3333333333333333/README", 100);

    // The process is in node_modules, one level below the package folder. Being anywhere inside is
    // expected to count as using the package.
    const auto candidates = rows(std::make_shared<FixedProcessProvider>(std::vector<fs::path>{inUse / "node_modules"}));
    // Five folders were made and three are npx installs. They come back ordered by name, 0000,
    // 1111, 2222, although 1111 was created first.
    ASSERT_EQ(candidates.size(), 3u);
    // The clock is read once for each accepted package; the two folders that are not npx installs
    // cause no read.
    EXPECT_EQ(clockReads, 3);

    const fs::path recentFolder = recent.parent_path();
    // A recent package is blocked but still measured, and it keeps its removal action. One
    // sentence serves as both the reason and the blockedReason.
    EXPECT_EQ(candidates[0],
              (CleanupCandidate{"npx-package:0000000000000000", "npx package: 0000000000000000", "Developer tools",
                                SafetyLevel::safe, "Installed or updated within the last 30 days.",
                                recentFolder.native(), SystemFacts::directorySize(recentFolder), std::nullopt,
                                CleanupAction::removeDirectory(recentFolder), false, std::nullopt,
                                "Installed or updated within the last 30 days."}));
    EXPECT_EQ(candidates[1], (CleanupCandidate{"npx-package:1111111111111111", "npx package: @scope/server",
                                               "Developer tools", SafetyLevel::safe,
                                               "Unused for 30+ days. npx reinstalls it the next time it runs; MCP "
                                               "servers started with `npx -y` reinstall over the network on next "
                                               "launch.",
                                               old.native(), SystemFacts::directorySize(old), std::nullopt,
                                               CleanupAction::removeDirectory(old), true, std::nullopt, std::nullopt}));
    EXPECT_EQ(candidates[2].name, "npx package: 2222222222222222");
    EXPECT_EQ(candidates[2].blockedReason, "A running process is using this package.");
    // A package in use is measured too, so the user sees how much it holds even while it can't be
    // removed.
    EXPECT_GT(*candidates[2].estimatedBytes, 0);
}

// The package is old and would be offered if the process list could be read. Not knowing is
// treated like being in use, because removing a package under a running server would break it.
TEST_F(NpxCatalogueTest, AnUnreadableProcessTableBlocksEveryPackage) {
    makePackage("1111111111111111", "{}");
    const auto candidates = rows(std::make_shared<FixedProcessProvider>(FixedProcessProvider::cannotTell()));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_FALSE(candidates[0].defaultEnabled);
    EXPECT_EQ(candidates[0].blockedReason, "A running process is using this package.");
}

// --- Playwright browsers -----------------------------------------------------------

class PlaywrightCatalogueTest : public ::testing::Test {
protected:
    // The empty INSTALLATION_COMPLETE file marks a finished download. Without it the folder gets
    // no row, however much it holds.
    fs::path makeBrowser(const std::string& name) {
        home.makeFile("Library/Caches/ms-playwright/" + name + "/chrome-linux/chrome", 16'000);
        home.makeFile("Library/Caches/ms-playwright/" + name + "/INSTALLATION_COMPLETE");
        return home.path("Library/Caches/ms-playwright/" + name);
    }

    // Without an argument the choice of process provider is left to makeTestScanner; a test that
    // needs a browser in use passes its own.
    std::vector<CleanupCandidate> rows(std::shared_ptr<const RunningProcessProvider> processes = nullptr) {
        std::vector<CleanupCandidate> candidates;
        makeTestScanner(home, {}, std::move(processes)).addPlaywrightBrowsers(candidates);
        return candidates;
    }

    ScratchHome home;
};

TEST_F(PlaywrightCatalogueTest, DecidesEachInstalledBrowserAgainstTheProjectsThatUseIt) {
    // The browsers are made in the order firefox, chromium, webkit, while the rows are expected by
    // name: chromium, firefox, webkit.
    const fs::path unused = makeBrowser("firefox-1465");
    const fs::path used = makeBrowser("chromium-1140");
    const fs::path running = makeBrowser("webkit-2104");
    home.makeFolder("Library/Caches/ms-playwright/chromium-1200");  // no installation marker
    // These two have the marker and are still left out. The first holds an MCP profile, which is
    // protected, and the second does not carry the name of a browser that is known here.
    home.makeFile("Library/Caches/ms-playwright/mcp-chrome-1/INSTALLATION_COMPLETE");
    home.makeFile("Library/Caches/ms-playwright/unknown-1/INSTALLATION_COMPLETE");
    const fs::path project = home.makeFolder("Development/site");
    // The way from project to browser has two steps. The file in .links holds the path of the
    // project, and the browsers.json there lists name and revision, "chromium" and "1140", which
    // together give the folder chromium-1140.
    home.writeText("Development/site/browsers.json", R"({"browsers":[{"name":"chromium","revision":"1140"}]})");
    home.writeText("Library/Caches/ms-playwright/.links/abc", project.native());

    const auto candidates = rows(std::make_shared<FixedProcessProvider>(std::vector<fs::path>{running}));
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].id, "playwright-browser:chromium-1140");
    EXPECT_EQ(candidates[0].name, "Playwright browser: chromium-1140");
    EXPECT_TRUE(candidates[0].reason.starts_with("Used by 1 project(s): " + project.native()));
    // A browser that a project uses is switched off but not blocked, so the user can still choose
    // it. The running one below has a blockedReason.
    EXPECT_FALSE(candidates[0].defaultEnabled);
    EXPECT_EQ(candidates[0].blockedReason, std::nullopt);
    EXPECT_EQ(candidates[0].estimatedBytes, SystemFacts::directorySize(used));

    // No link leads to a project that lists firefox 1465, so it is enabled from the start. The
    // text tells how to get it back if a project turns out to need it.
    EXPECT_EQ(candidates[1],
              (CleanupCandidate{"playwright-browser:firefox-1465", "Playwright browser: firefox-1465",
                                "Developer tools", SafetyLevel::safe,
                                "Not used by any project; Playwright re-downloads it with `npx "
                                "playwright install` if one needs it.",
                                unused.native(), SystemFacts::directorySize(unused), std::nullopt,
                                CleanupAction::removeDirectory(unused), true, std::nullopt, std::nullopt}));
    EXPECT_EQ(candidates[2].id, "playwright-browser:webkit-2104");
    EXPECT_EQ(candidates[2].blockedReason, "A running process is using this browser.");
}

TEST_F(PlaywrightCatalogueTest, UnreadableProjectLinksMakeEveryBrowserOptIn) {
    makeBrowser("chromium-1140");
    // The link names a project folder that does not exist, so it can't be known which browsers it
    // used. Nothing is switched on by default then, but nothing is blocked either: the user may
    // know that the project is gone.
    home.writeText("Library/Caches/ms-playwright/.links/abc", home.path("Development/gone").native());
    const auto candidates = rows();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_FALSE(candidates[0].defaultEnabled);
    EXPECT_EQ(candidates[0].blockedReason, std::nullopt);
    EXPECT_TRUE(candidates[0].reason.starts_with("Playwright's project links could not be read"));
}

// --- Docker ---------------------------------------------------------------------------

TEST(DeveloperToolCatalogueTest, DockerGetsARowOnlyForAReclaimableBuildCacheItReports) {
    struct Case {
        std::string script;
        std::optional<std::int64_t> expected;
    };
    // The amount is read in decimal units with the percentage left off: "2.5GB (100%)" gives
    // 2'500'000'000. The first raw string needs the extra x delimiter because the text itself
    // contains a closing bracket followed by a quote, which would end a plain one. Zero, a failed
    // run, a number where text is expected, cut-off JSON and no output at all each lead to no row.
    const Case cases[] = {
        {R"x(echo '{"Reclaimable":"2.5GB (100%)","Size":"2.5GB","Type":"Build Cache"}')x", 2'500'000'000},
        {R"(echo '{"Reclaimable":"0B","Size":"0B","Type":"Build Cache"}')", std::nullopt},
        {R"(echo '{"Reclaimable":"2.5GB","Type":"Build Cache"}'; exit 1)", std::nullopt},
        {R"(echo 'Cannot connect to the Docker daemon'; exit 1)", std::nullopt},
        {R"(echo '{"Reclaimable":2500000000,"Type":"Build Cache"}')", std::nullopt},
        {"echo '{\"Type\":\"Build Cache\",'", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        const fs::path docker =
            installStandInTool(home, "docker", "[ \"$*\" = 'system df --format {{json .}}' ] || exit 9\n" + c.script);
        std::vector<CleanupCandidate> rows;
        makeTestScanner(home).addDockerBuildCache(rows);
        if (!c.expected) {
            EXPECT_TRUE(rows.empty()) << c.script;
            continue;
        }
        // The build cache is kept by the Docker engine and not in a folder of the home. The
        // location is therefore a description and not a path, there is no folder to measure, and
        // the size is Docker's own figure.
        EXPECT_EQ(rows, (std::vector<CleanupCandidate>{
                            {"docker-builder-cache", "Docker Build Cache", "Docker", SafetyLevel::safe,
                             "Current reclaimable build cache from Docker; images, containers, and volumes are "
                             "excluded.",
                             "Docker engine build cache", *c.expected, std::nullopt,
                             CleanupAction::runCommand({docker, {"builder", "prune", "--force"}}), true, std::nullopt,
                             std::nullopt}}))
            << c.script;
    }
}

}  // namespace
}  // namespace dustlark
