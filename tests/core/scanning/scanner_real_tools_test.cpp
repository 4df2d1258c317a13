// The scanner with the real npm, pip and docker of this machine, in a scratch
// home. Each test is skipped when its tool is not installed.
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/environment_override.h"
#include "tests/support/scratch_home.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::EnvironmentOverride;
using testing::findRow;
using testing::makeTestScanner;
using testing::ScratchHome;

// Takes both rows from one full scan, so the tools are asked as in a user's scan. The cleanup
// commands are compared as data and not run, which leaves the made files in place for the size
// comparison after the scan.
TEST(ScannerRealToolsTest, MeasuresTheCachesThatTheRealNpmAndPipReport) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> npm = scanner.command("npm");
    const std::optional<fs::path> python = scanner.command("python3");
    if (!npm || !python) GTEST_SKIP() << "npm or python3 is not installed in the searched folders";
    // readOnlyOutput gives nothing for a command that fails, so this question tells a python3
    // without the pip module from one that has it.
    if (!scanner.readOnlyOutput(*python, {"-m", "pip", "--version"})) GTEST_SKIP() << "python3 has no pip";

    // Left to themselves, npm names "<home>/.npm" and pip "<home>/.cache/pip":
    // the folders that the rows report.
    const EnvironmentOverride npmCache("npm_config_cache", std::nullopt);
    // PIP_CACHE_DIR and XDG_CACHE_HOME each move pip's folder, as the cases of the next test show.
    // A value set on the machine would send pip away from the scratch home, so both are unset for
    // as long as these objects live.
    const EnvironmentOverride pipCache("PIP_CACHE_DIR", std::nullopt);
    const EnvironmentOverride xdgCache("XDG_CACHE_HOME", std::nullopt);
    home.makeFile(".npm/_cacache/content-v2/sha512/ab/cd", 40'000);
    home.makeFile(".npm/_cacache/index-v5/ef/01", 2'000);
    home.makeFile("Library/Caches/pip/http/a/b/c/d/e/response", 150'000);
    home.makeFile("Library/Caches/pip/wheels/aa/bb/example-1.0-py3-none-any.whl", 3'000);

    const ScanSnapshot snapshot = scanner.scan();

    const fs::path npmCacheFolder = home.path(".npm/_cacache");
    const CleanupCandidate* npmRow = findRow(snapshot.candidates, "npm-cache");
    ASSERT_NE(npmRow, nullptr);
    EXPECT_EQ(npmRow->location, npmCacheFolder.native());
    // The two made files hold 42,000 bytes, but the row counts allocated blocks, which depend on
    // the file system. The expected figure is therefore measured with directorySize and not
    // written as a number.
    EXPECT_EQ(npmRow->estimatedBytes, SystemFacts::directorySize(npmCacheFolder));
    // The command must name the npm that scanner.command found, by its full path, so that the
    // cleanup reaches the tool whose cache was reported.
    EXPECT_EQ(npmRow->action, CleanupAction::runCommand({*npm, {"cache", "clean", "--force"}}));
    EXPECT_EQ(npmRow->safety, SafetyLevel::safe);

    // pip prints "150 kB" and "3.0 kB" for these apparent sizes.
    const CleanupCandidate* pipRow = findRow(snapshot.candidates, "pip-cache");
    ASSERT_NE(pipRow, nullptr);
    EXPECT_EQ(pipRow->estimatedBytes, 153'000);
    EXPECT_EQ(pipRow->location, home.path("Library/Caches/pip").native());
    EXPECT_EQ(pipRow->action, CleanupAction::runCommand({*python, {"-m", "pip", "cache", "purge"}}));
}

// The folder that the pip row measures and names is the one that
// "pip cache purge" empties: pip's own cache folder, wherever pip's settings
// put it. One outside the home folder is reported but not offered.
TEST(ScannerRealToolsTest, ThePipRowNamesPipsOwnCacheFolder) {
    // One setting of pip's two variables and the folder that must follow from it. A null pointer
    // means that the variable is unset; expectedFolder is never null, so the result of place() can
    // be dereferenced for it below.
    struct Case {
        const char* label;
        const char* xdgCacheHome;  // below the home folder or, starting with "outside", outside it
        const char* pipCacheDir;
        const char* expectedFolder;
    };
    const Case cases[] = {
        {"unset", nullptr, nullptr, "home/.cache/pip"},
        {"XDG_CACHE_HOME inside the home folder", "home/xdg-cache", nullptr, "home/xdg-cache/pip"},
        {"PIP_CACHE_DIR inside the home folder", nullptr, "home/stores/pip", "home/stores/pip"},
        {"XDG_CACHE_HOME outside the home folder", "outside/xdg-cache", nullptr, "outside/xdg-cache/pip"},
        {"PIP_CACHE_DIR outside the home folder", nullptr, "outside/pip", "outside/pip"},
    };
    for (const Case& c : cases) {
        ScratchHome outside;
        ScratchHome home;
        const SystemScanner scanner = makeTestScanner(home);
        const std::optional<fs::path> python = scanner.command("python3");
        if (!python) GTEST_SKIP() << "python3 is not installed in the searched folders";
        if (!scanner.readOnlyOutput(*python, {"-m", "pip", "--version"})) GTEST_SKIP() << "python3 has no pip";
        // Turns a table text into an absolute path and keeps null as an unset variable. The prefix
        // is cut off by length, 5 characters for "home/" and 8 for "outside/": "outside/pip"
        // becomes "pip" below the second scratch home. A new table entry must start with one of
        // the two prefixes.
        const auto place = [&](const char* text) -> std::optional<std::string> {
            if (text == nullptr) return std::nullopt;
            const std::string_view named = text;
            if (named.starts_with("home/")) return (home.root() / named.substr(5)).native();
            return (outside.root() / named.substr(8)).native();
        };
        const EnvironmentOverride xdgCache("XDG_CACHE_HOME", place(c.xdgCacheHome));
        const EnvironmentOverride pipCache("PIP_CACHE_DIR", place(c.pipCacheDir));
        const fs::path folder = *place(c.expectedFolder);
        home.makeFile(folder / "http/a/b/c/d/e/response", 150'000);

        std::vector<CleanupCandidate> rows;
        scanner.addPackageManagerCaches(rows);
        const CleanupCandidate* pipRow = findRow(rows, "pip-cache");
        ASSERT_NE(pipRow, nullptr) << c.label;
        // Asks pip itself, so the table's expectation is checked against the real tool before the
        // row's location is compared with it.
        EXPECT_EQ(scanner.readOnlyOutput(*python, {"-m", "pip", "cache", "dir"}), folder.native()) << c.label;
        EXPECT_EQ(pipRow->location, folder.native()) << c.label;
        if (std::string_view(c.expectedFolder).starts_with("home/")) {
            EXPECT_EQ(pipRow->measurementURL, folder) << c.label;
            EXPECT_EQ(pipRow->safety, SafetyLevel::safe) << c.label;
            EXPECT_EQ(pipRow->action, CleanupAction::runCommand({*python, {"-m", "pip", "cache", "purge"}})) << c.label;
        } else {
            // Outside the home the row keeps its location, but it has no folder to measure and
            // carries a reason in place of the command.
            EXPECT_EQ(pipRow->measurementURL, std::nullopt) << c.label;
            EXPECT_EQ(pipRow->safety, SafetyLevel::review) << c.label;
            EXPECT_TRUE(pipRow->action.isNone()) << c.label;
            EXPECT_EQ(pipRow->blockedReason, "Outside the home folder—change tool settings") << c.label;
        }
    }
}

TEST(ScannerRealToolsTest, AnEmptyPipCacheGivesNoRow) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> python = scanner.command("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed in the searched folders";
    const EnvironmentOverride pipCache("PIP_CACHE_DIR", std::nullopt);

    // A cache without bytes must give no row at all, not a row showing zero, so the check is for a
    // null result from findRow.
    std::vector<CleanupCandidate> rows;
    scanner.addPackageManagerCaches(rows);
    EXPECT_EQ(findRow(rows, "pip-cache"), nullptr);
}

TEST(ScannerRealToolsTest, TheRealDockerClientWithoutAnEngineGivesNoRow) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> docker = scanner.command("docker");
    if (!docker) GTEST_SKIP() << "the docker client is not installed in the searched folders";
    // The same query that the scanner sends for its Docker row. An answer means that an engine is
    // running, whose build cache could give a real row; the client alone fails here, which is the
    // state under test.
    if (scanner.readOnlyOutput(*docker, {"system", "df", "--format", "{{json .}}"})) {
        GTEST_SKIP() << "a Docker engine answers here";
    }
    std::vector<CleanupCandidate> rows;
    scanner.addDockerBuildCache(rows);
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace dustlark
