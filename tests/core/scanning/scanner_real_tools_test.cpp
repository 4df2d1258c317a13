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
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::EnvironmentOverride;
using testing::findRow;
using testing::makeTestScanner;
using testing::ScratchHome;

TEST(ScannerRealToolsTest, MeasuresTheCachesThatTheRealNpmAndPipReport) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> npm = scanner.command("npm");
    const std::optional<fs::path> python = scanner.command("python3");
    if (!npm || !python) GTEST_SKIP() << "npm or python3 is not installed in the searched folders";
    if (!scanner.readOnlyOutput(*python, {"-m", "pip", "--version"})) GTEST_SKIP() << "python3 has no pip";

    // Left to themselves, npm names "<home>/.npm" and pip "<home>/.cache/pip":
    // the folders that the rows report.
    const EnvironmentOverride npmCache("npm_config_cache", std::nullopt);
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
    EXPECT_EQ(npmRow->estimatedBytes, SystemFacts::directorySize(npmCacheFolder));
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
// "pip cache purge" empties: pip's own cache folder.
TEST(ScannerRealToolsTest, ThePipRowNamesPipsOwnCacheFolder) {
    for (const bool xdgInsideHome : {false, true}) {
        ScratchHome home;
        const SystemScanner scanner = makeTestScanner(home);
        const std::optional<fs::path> python = scanner.command("python3");
        if (!python) GTEST_SKIP() << "python3 is not installed in the searched folders";
        if (!scanner.readOnlyOutput(*python, {"-m", "pip", "--version"})) GTEST_SKIP() << "python3 has no pip";
        const EnvironmentOverride pipCache("PIP_CACHE_DIR", std::nullopt);
        const EnvironmentOverride xdgCache(
            "XDG_CACHE_HOME", xdgInsideHome ? std::optional<std::string>(home.root() / "xdg-cache") : std::nullopt);
        home.makeFile("Library/Caches/pip/http/a/b/c/d/e/response", 150'000);

        std::vector<CleanupCandidate> rows;
        scanner.addPackageManagerCaches(rows);
        const CleanupCandidate* pipRow = findRow(rows, "pip-cache");
        ASSERT_NE(pipRow, nullptr) << xdgInsideHome;
        EXPECT_EQ(scanner.readOnlyOutput(*python, {"-m", "pip", "cache", "dir"}), pipRow->location) << xdgInsideHome;
        EXPECT_EQ(pipRow->measurementURL, fs::path(pipRow->location)) << xdgInsideHome;
        EXPECT_EQ(pipRow->location, (home.root() / (xdgInsideHome ? "xdg-cache/pip" : ".cache/pip")).native())
            << xdgInsideHome;
    }
}

TEST(ScannerRealToolsTest, AnEmptyPipCacheGivesNoRow) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> python = scanner.command("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed in the searched folders";
    const EnvironmentOverride pipCache("PIP_CACHE_DIR", std::nullopt);

    std::vector<CleanupCandidate> rows;
    scanner.addPackageManagerCaches(rows);
    EXPECT_EQ(findRow(rows, "pip-cache"), nullptr);
}

TEST(ScannerRealToolsTest, TheRealDockerClientWithoutAnEngineGivesNoRow) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> docker = scanner.command("docker");
    if (!docker) GTEST_SKIP() << "the docker client is not installed in the searched folders";
    if (scanner.readOnlyOutput(*docker, {"system", "df", "--format", "{{json .}}"})) {
        GTEST_SKIP() << "a Docker engine answers here";
    }
    std::vector<CleanupCandidate> rows;
    scanner.addDockerBuildCache(rows);
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace dustlark
