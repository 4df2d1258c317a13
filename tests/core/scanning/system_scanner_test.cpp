/*
 * Exercises the scanner in scratch homes where the tools it asks are small shell scripts, from the
 * parsing of tool output up to whole scans. Parsing and path rules run as tables of input and
 * expected result; lookups, queries and row building are called one by one on a scanner; whole
 * scans are judged by the ids, order and sizes of their rows. Files and scripts must be in place
 * before the scan, which reads the home as it finds it. The longest test hands its rows on to the
 * cleanup engine and checks what was refused, run and kept.
 */
#include "core/scanning/system_scanner.h"

#include "core/cleanup/cleanup_engine.h"
#include "core/paths/path_forms.h"
#include "core/platform/child_process.h"
#include "core/platform/command_environment.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::findRow;
using testing::installFailingStandInTools;
using testing::installStandInTool;
using testing::makeTestScanner;
using testing::ScratchHome;
using testing::setModificationTime;

// Keeps the order of the rows, so comparing its result checks the sorting as well as the contents.
std::vector<std::string> idsOf(const std::vector<CleanupCandidate>& candidates) {
    std::vector<std::string> ids;
    for (const CleanupCandidate& candidate : candidates) ids.push_back(candidate.id);
    return ids;
}

CleanupCandidate row(const std::string& id, const std::string& name, SafetyLevel safety) {
    return CleanupCandidate{
        id,    name,         "",          safety, "", "", std::nullopt, std::nullopt, CleanupAction::none(),
        false, std::nullopt, std::nullopt};
}

// --- The scan -------------------------------------------------------------

TEST(SystemScannerTest, AHomeWithoutCatalogueLocationsOrToolsGivesOnlyItsNeverCleanRowsAndTheVolume) {
    ScratchHome home;
    // With failing scripts found first, tools installed on the machine cannot add rows of their
    // own, so the expected list can be complete.
    installFailingStandInTools(home);
    home.makeFolder("Documents");
    home.makeFolder(".ssh");

    const Date before = std::chrono::system_clock::now();
    const ScanSnapshot snapshot = makeTestScanner(home).scan();
    const Date after = std::chrono::system_clock::now();

    EXPECT_EQ(idsOf(snapshot.candidates), (std::vector<std::string>{"protected:" + home.path("Documents").native(),
                                                                    "protected:" + home.path(".ssh").native()}));
    EXPECT_GE(snapshot.date, before);
    EXPECT_LE(snapshot.date, after);
    EXPECT_TRUE(snapshot.freeBytes.has_value());
    EXPECT_TRUE(snapshot.usedPercent.has_value());
}

TEST(SystemScannerTest, ScanningTwiceStartsAfresh) {
    ScratchHome home;
    installFailingStandInTools(home);
    home.makeFile("Library/Caches/Codex/blob", 5000);
    // One scanner serves both scans, so a row remembered from the first would show up in the
    // second after the folder is gone.
    const SystemScanner scanner = makeTestScanner(home);
    EXPECT_EQ(idsOf(scanner.scan().candidates), std::vector<std::string>{"codex-cache"});
    fs::remove_all(home.path("Library/Caches/Codex"));
    EXPECT_TRUE(scanner.scan().candidates.empty());
}

TEST(SystemScannerTest, SortsBySafetyThenByNameIgnoringCaseAndKeepsTheOrderOfEqualNames) {
    std::vector<CleanupCandidate> candidates = {
        row("protected-1", "Alpha", SafetyLevel::protected_),
        row("review-1", "zeta", SafetyLevel::review),
        row("safe-1", "beta", SafetyLevel::safe),
        row("safe-2", "Alpha", SafetyLevel::safe),
        row("safe-3", "ALPHA", SafetyLevel::safe),
        row("safe-4", "alpha", SafetyLevel::safe),
        row("review-2", "Éclair", SafetyLevel::review),
        row("safe-5", "Zulu", SafetyLevel::safe),
        row("review-3", "eclair", SafetyLevel::review),
        row("review-4", "Fig", SafetyLevel::review),
    };
    // Safe rows come first, then review, then protected. Alpha, ALPHA and alpha count as equal and
    // keep the order they were put in, so the sort must be stable. Éclair has to stand beside
    // eclair and before Fig; a comparison of bytes would put it after zeta, since É starts with a
    // byte above the ASCII letters. Of the two, the unaccented one goes first although it was put
    // in later.
    SystemScanner::sortCandidates(candidates);
    EXPECT_EQ(idsOf(candidates), (std::vector<std::string>{"safe-2", "safe-3", "safe-4", "safe-1", "safe-5", "review-3",
                                                           "review-2", "review-4", "review-1", "protected-1"}));
}

TEST(SystemScannerTest, RowsWithTheSameNameKeepTheOrderOfTheirPasses) {
    ScratchHome home;
    installFailingStandInTools(home);
    // Two npx packages whose first dependency is the same: equal names, the
    // folders listed by name.
    for (const char* folder : {"bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"}) {
        // Made in the order b, a and expected as a, b: the order comes from the sorted listing,
        // not from creation. Sorting by name afterwards must not disturb it, as the two names are
        // equal.
        const std::string package = std::string(".npm/_npx/") + folder;
        home.writeText(package + "/package.json", R"({"dependencies":{"same-tool":"1.0.0"}})");
    }
    const ScanSnapshot snapshot = makeTestScanner(home).scan();
    EXPECT_EQ(idsOf(snapshot.candidates),
              (std::vector<std::string>{"npx-package:aaaaaaaaaaaaaaaa", "npx-package:bbbbbbbbbbbbbbbb"}));
    for (const CleanupCandidate& candidate : snapshot.candidates) EXPECT_EQ(candidate.name, "npx package: same-tool");
}

// --- Finding a tool -------------------------------------------------------

TEST(SystemScannerTest, FindsToolsInTheNvmVersionFoldersByNameInDescendingTextOrderFirst) {
    // command() takes the first folder in descending text order that has the tool. For v18, v20
    // and v22 that is also the newest version, as the numbers have the same count of digits; for
    // 9.11.2 against 22.3.0 it is not. The scripts are found and not run, so their content does
    // not matter.
    struct Case {
        std::vector<std::string> versions;
        std::string expected;
    };
    const Case cases[] = {
        {{"v18.20.4", "v20.11.1", "v22.3.0"}, "v22.3.0"},
        // Text order, not version order: "9" sorts after "2".
        {{"9.11.2", "22.3.0"}, "9.11.2"},
        {{"22.3.0", "9.11.2", "10.0.0"}, "9.11.2"},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        for (const std::string& version : c.versions) installStandInTool(home, "npm", "exit 0\n", version);
        EXPECT_EQ(makeTestScanner(home).command("npm"), home.path(".nvm/versions/node/" + c.expected + "/bin/npm"))
            << c.expected;
    }
}

// The search goes down 9.0.0, 8.0.0, 7.0.0, 1.0.0 and stops at the third. The path returned is
// that of the link, not of its target in 1.0.0.
TEST(SystemScannerTest, PassesOverVersionFoldersWithoutAnExecutableFileAndKeepsALinkAsFound) {
    ScratchHome home;
    const fs::path real = installStandInTool(home, "npm", "exit 0\n", "1.0.0");
    // Newer in text order, but no executable file there.
    home.makeFolder(".nvm/versions/node/9.0.0/bin/npm");                // a folder
    home.writeText(".nvm/versions/node/8.0.0/bin/npm", "#!/bin/sh\n");  // not executable
    home.makeSymlink(".nvm/versions/node/7.0.0/bin/npm", real);         // a link to an executable counts
    EXPECT_EQ(makeTestScanner(home).command("npm"), home.path(".nvm/versions/node/7.0.0/bin/npm"));
}

TEST(SystemScannerTest, FallsBackToTheSystemFoldersAndFindsNothingForAnUnknownTool) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> shell = scanner.command("sh");
    ASSERT_TRUE(shell.has_value());
    const std::vector<fs::path> systemFolders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};
    EXPECT_NE(std::find(systemFolders.begin(), systemFolders.end(), shell->parent_path()), systemFolders.end());
    EXPECT_EQ(scanner.command("dustlark-no-such-tool"), std::nullopt);
}

// --- Running a tool query -------------------------------------------------

TEST(SystemScannerTest, ReadsATrimmedAnswerOnlyFromAToolThatSucceedsWithUTF8Text) {
    // readOnlyOutput joins standard output and standard error into one text, as the second case
    // shows, and trims white space at both ends. A failing exit status, an end by signal, bytes
    // that are not UTF-8 and a text that is empty after trimming give the same result, nothing, so
    // a caller needs one check and not four. The bytes \377 \376 are 0xFF 0xFE, which occur
    // nowhere in UTF-8.
    struct Case {
        const char* script;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"printf '  \\n /some/path  \\n\\n'", "/some/path"},
        {"printf 'to out\\n'; printf 'to err\\n' >&2", "to out\nto err"},
        {"printf '/some/path'; exit 3", std::nullopt},
        {"kill -KILL $$", std::nullopt},
        {"printf '\\377\\376/some/path'", std::nullopt},
        {"printf ' \\n\\t \\n'", std::nullopt},
        {"exit 0", std::nullopt},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        const fs::path tool = installStandInTool(home, "tool", c.script);
        EXPECT_EQ(makeTestScanner(home).readOnlyOutput(tool, {}), c.expected) << c.script;
    }
}

TEST(SystemScannerTest, RunsAQueryInTheWorkingFolderWithThePreparedEnvironment) {
    ScratchHome home;
    // The script prints its working folder, HOME, the first entry of PATH (%%:* cuts from the
    // first colon on) and two arguments. "get cache" is passed as one argument with a space in it:
    // if a shell split it, $2 would be "get" and the text would end in "config get".
    const fs::path tool =
        installStandInTool(home, "tool", "printf '%s|%s|%s|%s' \"$(pwd)\" \"$HOME\" \"${PATH%%:*}\" \"$1 $2\"");
    const auto output = makeTestScanner(home).readOnlyOutput(tool, {"config", "get cache"});
    // The tool's own folder leads PATH, so that a script there finds the programs installed beside
    // it, as npm needs for node.
    EXPECT_EQ(output, CommandEnvironment::workingDirectory(home.root()).native() + "|" + home.root().native() + "|" +
                          tool.parent_path().native() + "|config get cache");
}

// Checks that output is read while the tool still runs. If the scanner waited for the exit first,
// the tool would block on the full pipe and neither side would go on.
TEST(SystemScannerTest, ATaskWritingMegabytesToStandardErrorStillCompletes) {
    ScratchHome home;
    // 8 MiB on standard error, far beyond what a pipe holds, then the answer.
    const fs::path tool =
        installStandInTool(home, "tool", "head -c 8388608 /dev/zero | tr '\\0' 'e' >&2; printf '\\n/answer\\n'");
    const auto output = makeTestScanner(home).readOnlyOutput(tool, {});
    ASSERT_TRUE(output.has_value());
    // Only the beginning and the end of that much output are kept.
    EXPECT_LE(output->size(), ChildProcess::keptOutputBytes + 1);
    EXPECT_TRUE(output->ends_with("\n/answer"));
}

// Two traces show that the refusal comes before the start: the marker file that the script would
// make is missing, and nothing was written through the link into the other home.
TEST(SystemScannerTest, StartsNothingWhenTheWorkingFolderIsALink) {
    ScratchHome home;
    ScratchHome elsewhere;
    const fs::path marker = home.path("tool-ran");
    const fs::path tool = installStandInTool(home, "tool", "touch '" + marker.native() + "'; echo /answer");
    home.makeSymlink("Library/Caches/Dustlark/CommandWork", elsewhere.root());

    EXPECT_EQ(makeTestScanner(home).readOnlyOutput(tool, {}), std::nullopt);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::is_empty(elsewhere.root()));
}

TEST(SystemScannerTest, CreatesAMissingWorkingFolder) {
    ScratchHome home;
    const fs::path tool = installStandInTool(home, "tool", "echo ok");
    EXPECT_EQ(makeTestScanner(home).readOnlyOutput(tool, {}), "ok");
    EXPECT_TRUE(fs::is_directory(CommandEnvironment::workingDirectory(home.root())));
}

// --- Reading what tools print ---------------------------------------------

TEST(SystemScannerTest, ResolvesToolReportedFolders) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    // Cases for deciding whether a tool's answer can be taken as a folder. After trimming, the
    // text must be absolute, "~" alone, or start with "~/"; "~other" would mean another user's
    // home and is refused, as are relative paths, a warning printed ahead of the path, a NUL byte
    // and bytes that are not UTF-8.
    struct Case {
        std::string text;
        std::optional<fs::path> expected;
    };
    // "~//twice" needs care: with "~/" cut off, "/twice" is left, and appending an absolute path
    // to a std::filesystem path replaces it, which would lose the home folder. The text with a NUL
    // gives its length, 5 + 1 + 5 = 11, since the std::string would otherwise end at the NUL.
    const Case cases[] = {
        {"~", home.root()},
        {" ~ \n", home.root()},
        {"~/", home.root()},
        {"~/.npm-cache", home.path(".npm-cache")},
        {"~/.local/share/pnpm/store\n", home.root() / ".local/share/pnpm/store"},
        {"~//twice", home.path("twice")},
        {"/var/cache/npm", fs::path("/var/cache/npm")},
        {"\t/with space/in it \n", fs::path("/with space/in it")},
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"relative/path", std::nullopt},
        {"~other/path", std::nullopt},
        {"npm WARN config something\n/some/path", std::nullopt},
        {std::string("/some\0/path", 11), std::nullopt},
        {"/some\xff/path", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(scanner.resolvePath(c.text), c.expected) << c.text;
}

TEST(SystemScannerTest, ReadsDockersReclaimableBuildCacheFromItsJSONLines) {
    // The delimiter x is needed because the text has a closing bracket and a quotation mark after
    // "40%", which would end a plain raw string. These 3 GB belong to images and must not be
    // counted as build cache.
    const std::string images = R"x({"Active":"2","Reclaimable":"3GB (40%)","Size":"7GB","Type":"Images"})x";
    struct Case {
        std::string output;
        std::optional<std::int64_t> expected;
    };
    // Units are decimal: 1.2GB is 1,200,000,000 bytes and 512.5kB is 512,500; the share in
    // brackets is dropped. Type must match "Build Cache" exactly. The number in TotalCount rules
    // out its whole line, so that 9GB is passed over and the next line's 2MB is taken. The last
    // case begins with 100,000 open brackets, which could exhaust the stack of a parser that
    // recurses without a depth limit.
    const Case cases[] = {
        {images + "\n" + R"x({"Reclaimable":"1.2GB (100%)","Size":"1.2GB","Type":"Build Cache"})x", 1'200'000'000},
        {R"({"Type":"Build Cache","Reclaimable":"0B"})", 0},
        {R"({"Type":"Build Cache","Reclaimable":"512.5kB"})"
         "\n\n",
         512'500},
        // Lines that are not JSON objects of texts are passed over.
        {"WARNING: something\n[1,2]\n{\"Type\":\"Build Cache\",\"Reclaimable\":\"9GB\",\"TotalCount\":3}\n"
         R"({"Type":"Build Cache","Reclaimable":"2MB"})",
         2'000'000},
        // An object without a reclaimable value does not decide.
        {R"({"Type":"Build Cache","Size":"4GB"})"
         "\n"
         R"({"Type":"Build Cache","Reclaimable":"3kB"})",
         3'000},
        // The first one with a reclaimable value decides, even without a size.
        {R"({"Type":"Build Cache","Reclaimable":"n/a"})"
         "\n"
         R"({"Type":"Build Cache","Reclaimable":"3kB"})",
         std::nullopt},
        {R"({"Type":"build cache","Reclaimable":"3kB"})", std::nullopt},
        {images, std::nullopt},
        {"", std::nullopt},
        {"{\"Type\":\"Build Cache\",\"Reclaimable\":\"\xff 1GB\"}", std::nullopt},
        {std::string(100'000, '[') + "\n" + R"({"Type":"Build Cache","Reclaimable":"1kB"})", 1'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemScanner::dockerBuildCacheBytes(c.output), c.expected) << c.output.substr(0, 200);
    }
}

// pipCacheBytes adds up the lines that give a cache size or a wheels size, in upper or lower case,
// and leaves other lines alone even if they hold a figure with a unit. An unreadable size adds
// nothing, so "unknown" and 5 kB give 5,000. A sum that does not fit stops at the largest value:
// 9,000,000 TB is 9 × 10^18 bytes, and a second one already passes INT64_MAX at about 9.22 ×
// 10^18.
TEST(SystemScannerTest, AddsPipsCacheAndWheelSizes) {
    struct Case {
        std::string output;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"Package index page cache location: /x/http\n"
         "Package index page cache size: 150 kB\n"
         "Number of HTTP files: 12\n"
         "Locally built wheels location: /x/wheels\n"
         "Locally built wheels size: 3.0 kB\n"
         "Number of locally built wheels: 1",
         153'000},
        {"HTTP CACHE SIZE: 2 MB\nWHEELS SIZE: 1 GB", 1'002'000'000},
        {"Package index page cache size: 0 bytes\nLocally built wheels size: 0 bytes", 0},
        {"cache size: unknown\nwheels size: 5 kB", 5'000},
        {"Number of HTTP files: 12 MB", 0},
        {"cache size: 9000000 TB\ncache size: 9000000 TB\ncache size: 9000000 TB", INT64_MAX},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemScanner::pipCacheBytes(c.output), c.expected) << c.output;
}

// --- Listing developer folders and building command rows -------------------

TEST(SystemScannerTest, ListsOnlyTheRealVisibleSubfoldersOfADeveloperRootInNameOrder) {
    ScratchHome home;
    ScratchHome elsewhere;
    const fs::path root = home.makeFolder(".npm/_npx");
    home.makeFolder(".npm/_npx/b");
    home.makeFolder(".npm/_npx/a");
    home.makeFolder(".npm/_npx/B");
    home.makeFolder(".npm/_npx/.hidden");
    home.makeFile(".npm/_npx/file");
    home.makeSymlink(".npm/_npx/linked", elsewhere.root());
    const SystemScanner scanner = makeTestScanner(home);
    // The upper-case B comes first, as names are compared by their bytes and not as a reader would
    // sort them. The hidden folder, the file and the link are left out.
    EXPECT_EQ(scanner.developerChildren(root), (std::vector<fs::path>{root / "B", root / "a", root / "b"}));

    EXPECT_TRUE(scanner.developerChildren(home.path("missing")).empty());
    home.makeFolder("Documents/tools/a");
    EXPECT_TRUE(scanner.developerChildren(home.path("Documents/tools")).empty());
    elsewhere.makeFolder("child");
    home.makeSymlink("Library/Caches/ms-playwright", elsewhere.root());
    // The link's target has a child, so it is the root being a link that makes the list empty.
    EXPECT_TRUE(scanner.developerChildren(home.path("Library/Caches/ms-playwright")).empty());
}

TEST(SystemScannerTest, BuildsCommandRowsAndTurnsAProtectedMeasurementFolderIntoAReviewRow) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const fs::path npm = "/usr/bin/npm";
    const std::vector<std::string> arguments = {"cache", "clean", "--force"};

    const CleanupCandidate normal = scanner.commandCandidate("npm-cache", "npm Cache", "The reason.", "/somewhere", 42,
                                                             home.path(".npm/_cacache"), npm, arguments, true);
    EXPECT_EQ(normal,
              (CleanupCandidate{"npm-cache", "npm Cache", "Developer tools", SafetyLevel::safe, "The reason.",
                                "/somewhere", 42, home.path(".npm/_cacache"),
                                CleanupAction::runCommand({npm, arguments}), true, std::nullopt, std::nullopt}));

    // The same arguments but for the measurement folder, now below Documents. The row still tells
    // the location, while size, measurement folder, command and the flag passed last are
    // withdrawn, so that it offers nothing to clean.
    const CleanupCandidate protectedRow =
        scanner.commandCandidate("npm-cache", "npm Cache", "The reason.", "/somewhere", 42,
                                 home.path("Documents/npm/_cacache"), npm, arguments, true);
    EXPECT_EQ(protectedRow,
              (CleanupCandidate{"npm-cache", "npm Cache", "Developer tools", SafetyLevel::review,
                                "This tool is configured to keep its cache inside a protected location. Dustlark "
                                "will not inspect or clean it. Change the tool's cache setting before trying again.",
                                "/somewhere", std::nullopt, std::nullopt, CleanupAction::none(), false, std::nullopt,
                                "Protected location—change tool settings"}));

    const CleanupCandidate docker =
        scanner.commandCandidate("docker-builder-cache", "Docker Build Cache", "r", "Docker engine build cache", 7,
                                 std::nullopt, "/usr/bin/docker", {"builder", "prune", "--force"}, true);
    EXPECT_EQ(docker.category, "Docker");
    EXPECT_EQ(docker.safety, SafetyLevel::safe);
}

// --- Homes with linked folders -------------------------------------------

// One file of a lived-in home for each row that reports it.
const std::pair<const char*, const char*> linkedHomeFiles[] = {
    {"claude-cache", "Library/Application Support/Claude/Cache/data_0"},
    {"codex-cache", "Library/Caches/Codex/cache.db"},
    {"adobe-camera-raw-cache-v2", "Library/Caches/Adobe Camera Raw 2/preview.dat"},
    {"homebrew-cache", "Library/Caches/Homebrew/downloads/old.tar.gz"},
    {"updater:com.example.ShipIt", "Library/Caches/com.example.ShipIt/update.zip"},
    {"npm-cache", ".npm/_cacache/index-v5/entry"},
    {"npx-package:0123456789abcdef", ".npm/_npx/0123456789abcdef/node_modules/x/index.js"},
    {"playwright-browser:chromium-1140", "Library/Caches/ms-playwright/chromium-1140/INSTALLATION_COMPLETE"},
};

// Users move caches to another disk and leave a link behind. The scan reads
// through such links, except where the safety policy refuses one: an npx or
// Playwright root with a link on its way is not listed, a catalogue folder
// that is itself a link measures nothing, and the cleanup of a folder with a
// link on its way is refused with that link. The tools are asked and their
// cleanup commands run in a working folder reached through the links. Where
// a link points (into the home folder or out of it) makes no difference.
TEST(SystemScannerTest, ReadsThroughLinkedFoldersExceptWhereThePolicyRefusesThem) {
    // What a row must show: the bytes noted for it, a figure of 0 because its folder is itself a
    // link, or no figure at all. Zero and missing are told apart throughout.
    enum class Shown { measured, zero, unsized };
    using Rows = std::map<std::string, Shown>;
    // The id of such a row holds the absolute path of the scratch home, so the tables know it by
    // its name.
    const std::string neverClean = "Playwright MCP browser profiles";
    // Every row read through the links: the measured ones hold their file.
    const Rows homeChildLinked = {
        {"claude-cache", Shown::measured},
        {"codex-cache", Shown::measured},
        {"adobe-camera-raw-cache-v2", Shown::unsized},  // refused by validation: a review row
        {"homebrew-cache", Shown::measured},
        {"updater:com.example.ShipIt", Shown::measured},
        {"npm-cache", Shown::measured},
        {"pip-cache", Shown::measured},
        {"docker-builder-cache", Shown::measured},
        {neverClean, Shown::unsized},
    };
    // The npx root is no longer below a link.
    Rows betweenLinked = homeChildLinked;
    betweenLinked["npx-package:0123456789abcdef"] = Shown::measured;
    // Folders that are links themselves: nothing listed or measured in them.
    const Rows foldersLinked = {
        {"claude-cache", Shown::zero},
        {"codex-cache", Shown::zero},
        {"adobe-camera-raw-cache-v2", Shown::unsized},
        {"npx-package:0123456789abcdef", Shown::measured},
        {"pip-cache", Shown::measured},
        {"docker-builder-cache", Shown::measured},
        {neverClean, Shown::unsized},
    };
    // The folders directly in the home that hold these rows here.
    const std::vector<std::string> homeChildren = {".cache", ".config", ".npm"};
    const std::vector<std::string> between = {"Library/Caches", "Library/Application Support"};
    const std::vector<std::string> catalogueFolders = {"Library/Application Support/Claude/Cache",
                                                       "Library/Caches/Codex",
                                                       "Library/Caches/Adobe Camera Raw 2",
                                                       "Library/Caches/Homebrew",
                                                       "Library/Caches/com.example.ShipIt",
                                                       "Library/Caches/ms-playwright",
                                                       ".npm/_cacache",
                                                       "Library/Caches/Dustlark"};
    struct Case {
        const char* what;
        const std::vector<std::string>& links;
        bool insideHome;
        const Rows& rows;
    };
    const Case cases[] = {
        {"folders in the home linked inside it", homeChildren, true, homeChildLinked},
        {"folders in the home linked out of it", homeChildren, false, homeChildLinked},
        {"folders in between linked inside the home", between, true, betweenLinked},
        {"folders in between linked out of it", between, false, betweenLinked},
        {"catalogue folders linked inside the home", catalogueFolders, true, foldersLinked},
        {"catalogue folders linked out of it", catalogueFolders, false, foldersLinked},
    };
    const std::set<std::string> commands = {"npm-cache", "pip-cache", "docker-builder-cache"};
    const std::set<std::string> removals = {"claude-cache", "codex-cache", "homebrew-cache"};

    for (const Case& c : cases) {
        ScratchHome home;
        ScratchHome outside;
        // The two figures that the scripts below print: 5 kB from pip and 2kB from docker. The
        // other sizes are read from the made files.
        std::map<std::string, std::int64_t> bytes = {{"pip-cache", 5'000}, {"docker-builder-cache", 2'000}};
        std::vector<fs::path> files;
        for (const auto& [id, file] : linkedHomeFiles) {
            files.push_back(home.makeFile(file, 20'000));
            // Noted before the folders move; renaming a folder leaves the blocks of its files as
            // they are.
            bytes[id] = testing::allocatedBytes(files.back());
        }
        const Date old = std::chrono::system_clock::now() - 40 * 24h;
        setModificationTime(home.path("Library/Caches/Homebrew/downloads/old.tar.gz"), old);
        // Comes after the folder's file was made, because a new entry renews a folder's
        // modification time.
        setModificationTime(home.path("Library/Caches/com.example.ShipIt"), old);
        home.makeFile("Library/Caches/ms-playwright/mcp-chrome/profile");
        home.makeFolder("Library/Caches/Dustlark");
        installFailingStandInTools(home);
        for (const char* tool : {"npm", "python3", "docker"}) {
            // Logs the tool's name and arguments as one line in tool-calls, then answers the
            // queries. A cleanup command matches no pattern, so the script ends with success and
            // removes nothing. npm's answer holds a literal ~, kept by the quotes, which the
            // scanner has to resolve.
            installStandInTool(home, tool,
                               std::string("echo \"") + tool +
                                   " $*\" >> \"$HOME/tool-calls\"\n"
                                   "case \"$*\" in\n"
                                   "  'config get cache') echo '~/.npm' ;;\n"
                                   "  '-m pip cache info') echo 'Package index page cache size: 5 kB' ;;\n"
                                   // pip names its folder with the links resolved.
                                   "  '-m pip cache dir') readlink -f \"$HOME/.cache/pip\" ;;\n"
                                   "  'system df'*) echo '{\"Type\":\"Build Cache\",\"Reclaimable\":\"2kB\"}' ;;\n"
                                   "esac\n");
        }
        for (const std::string& link : c.links) {
            // The folder is moved away and a link takes its old place: Library/Caches goes to
            // moved/Library/Caches below the home, or to the same path in the other scratch home.
            // rename works within one file system and does not create parents, hence the next
            // line. No entry of a list may lie below another, or its old path would already lead
            // through a link.
            const fs::path target = c.insideHome ? home.path("moved") / link : outside.path(link);
            fs::create_directories(target.parent_path());
            fs::rename(home.path(link), target);
            home.makeSymlink(link, target);
        }

        const ScanSnapshot snapshot = makeTestScanner(home).scan();
        std::map<std::string, std::optional<std::int64_t>> shown;
        for (const CleanupCandidate& row : snapshot.candidates) {
            shown[row.category == "Never clean" ? row.name : row.id] = row.estimatedBytes;
        }
        std::map<std::string, std::optional<std::int64_t>> expected;
        for (const auto& [id, how] : c.rows) {
            expected[id] = how == Shown::measured ? std::optional(bytes.at(id))
                           : how == Shown::zero   ? std::optional<std::int64_t>(0)
                                                  : std::nullopt;
        }
        EXPECT_EQ(shown, expected) << c.what;
        const CleanupCandidate* cameraRaw = findRow(snapshot.candidates, "adobe-camera-raw-cache-v2");
        ASSERT_NE(cameraRaw, nullptr) << c.what;
        EXPECT_EQ(cameraRaw->blockedReason, "Location failed safety checks") << c.what;

        std::vector<CleanupCandidate> selection;
        for (const CleanupCandidate& row : snapshot.candidates) {
            if (commands.contains(row.id) || removals.contains(row.id)) selection.push_back(row);
        }
        // Fixed lists replace the machine's processes and applications, so a program that happens
        // to run cannot change the outcome.
        const CleanupEngine engine(SafetyPolicy(home.root()),
                                   {.logEnabled = false,
                                    .processes = std::make_shared<testing::FixedProcessProvider>(),
                                    .applications = std::make_shared<testing::FixedApplicationList>()});
        // The dry run comes first and must start no tool: the log checked at the end may hold a
        // cleanup command once, and that call belongs to the real run.
        for (const bool dryRun : {true, false}) {
            const MaintenanceReport report = engine.run(selection, dryRun);
            ASSERT_EQ(report.entries.size(), selection.size()) << c.what;
            for (const MaintenanceEntry& entry : report.entries) {
                if (commands.contains(entry.candidateID)) {
                    EXPECT_EQ(entry.status, dryRun ? MaintenanceEntryStatus::planned : MaintenanceEntryStatus::cleaned)
                        << c.what << ": " << entry.candidateID << ": " << entry.message;
                    continue;
                }
                // Refused with the link on the folder's way down.
                std::string link;
                // Finds the link that the message has to name. With Library/Caches linked, the row
                // for Library/Caches/Codex must be refused with Library/Caches, the link above it,
                // not with its own folder.
                for (const std::string& linked : c.links) {
                    if (isPathInside(entry.location, home.path(linked).native())) link = home.path(linked).native();
                }
                EXPECT_EQ(entry.status, MaintenanceEntryStatus::failed) << c.what << ": " << entry.candidateID;
                EXPECT_EQ(entry.message, "Symbolic link refused: " + link) << c.what << ": " << entry.candidateID;
            }
        }
        // exists follows links, so the files can be looked up by their old paths. They must still
        // be there after the real run, as the scripts delete nothing and the removals are expected
        // to be refused.
        for (const fs::path& file : files) EXPECT_TRUE(fs::exists(file)) << c.what << ": " << file;

        std::vector<std::string> calls;
        std::istringstream lines(testing::readWholeFile(home.path("tool-calls")));
        for (std::string line; std::getline(lines, line);) calls.push_back(line);
        // The order of the calls is not under test, so the log is sorted. expectedCalls is not
        // sorted by the code and has to stay written in byte order.
        std::sort(calls.begin(), calls.end());
        std::vector<std::string> expectedCalls = {
            "docker builder prune --force", "docker system df --format {{json .}}",
            "npm cache clean --force",      "npm config get cache",
            "python3 -m pip cache dir",     "python3 -m pip cache info",
            "python3 -m pip cache purge"};
        // With .npm/_cacache itself a link there is no npm row, so no cleanup of it was selected.
        // The question about the cache folder is still asked.
        if (!c.rows.contains("npm-cache")) std::erase(expectedCalls, "npm cache clean --force");
        EXPECT_EQ(calls, expectedCalls) << c.what;
    }
}

// --- Bad input ---------------------------------------------------------------

// A provider that removes a folder the moment it is asked about it.
class RemovingProvider : public RunningProcessProvider {
public:
    // Saying "not in use" lets the scan carry on with the folder it has just lost. The error code
    // keeps remove_all from throwing into the scanner.
    bool isInUse(const fs::path& location) const override {
        std::error_code error;
        fs::remove_all(location, error);
        return false;
    }
};

// An application list that removes a folder whenever it is read.
class RemovingApplicationList : public RunningApplicationList {
public:
    explicit RemovingApplicationList(fs::path folder) : folder_(std::move(folder)) {}
    // Reports no application as running. Later calls find the folder gone, which remove_all does
    // not treat as an error.
    std::vector<RunningApplication> runningApplications() const override {
        std::error_code error;
        fs::remove_all(folder_, error);
        return {};
    }

private:
    fs::path folder_;
};

TEST(SystemScannerTest, FoldersThatVanishDuringTheScanMeasureNothing) {
    ScratchHome home;
    installFailingStandInTools(home);
    home.makeFile("Library/Application Support/Claude/Cache/data", 10'000);
    home.makeFile(".npm/_npx/0123456789abcdef/node_modules/x/index.js", 10'000);
    home.makeFile("Library/Caches/ms-playwright/chromium-1140/INSTALLATION_COMPLETE", 10'000);
    home.makeFolder("Library/Caches/ms-playwright/.links");

    // The two removing helpers act at different points: reading the applications deletes the
    // folder above Claude's cache, and asking whether a location is in use deletes that location.
    const SystemScanner scanner(
        SafetyPolicy(home.root()), std::make_shared<RemovingProvider>(),
        [] { return std::chrono::system_clock::now(); },
        std::make_shared<RemovingApplicationList>(home.path("Library/Application Support")));
    ScanSnapshot snapshot;
    ASSERT_NO_THROW(snapshot = scanner.scan());
    EXPECT_EQ(idsOf(snapshot.candidates), (std::vector<std::string>{"claude-cache", "npx-package:0123456789abcdef",
                                                                    "playwright-browser:chromium-1140"}));
    // A vanished folder gives 0, not an empty figure, and its row stays.
    for (const CleanupCandidate& candidate : snapshot.candidates) EXPECT_EQ(candidate.estimatedBytes, 0);
}

TEST(SystemScannerTest, AWorkingFolderReplacedByALinkMakesTheToolsFallBack) {
    ScratchHome home;
    ScratchHome elsewhere;
    installFailingStandInTools(home);
    // It would name a cache of its own, if it ran.
    home.makeFile("custom-npm/_cacache/index", 10'000);
    installStandInTool(home, "npm", "echo '" + home.path("custom-npm").native() + "'");
    home.makeFile(".npm/_cacache/index", 10'000);
    home.makeSymlink("Library/Caches/Dustlark/CommandWork", elsewhere.root());

    const ScanSnapshot snapshot = makeTestScanner(home).scan();
    const CleanupCandidate* npm = findRow(snapshot.candidates, "npm-cache");
    ASSERT_NE(npm, nullptr);
    // Both caches exist, so the location tells them apart: npm was not started, and the default
    // folder below the home is used instead of the one that the script would print.
    EXPECT_EQ(npm->location, home.path(".npm/_cacache").native());
}

}  // namespace
}  // namespace dustlark
