// The scanner with the real npm, pip and docker of this machine, in a scratch
// home. Each test is skipped when its tool is not installed.
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/scratch_home.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::findRow;
using testing::makeTestScanner;
using testing::ScratchHome;

// Sets (or, with nothing, removes) an environment variable for the life of
// the object.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~EnvironmentOverride() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

TEST(ScannerRealToolsTest, MeasuresTheCachesThatTheRealNpmAndPipReport) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> npm = scanner.command("npm");
    const std::optional<fs::path> python = scanner.command("python3");
    if (!npm || !python) GTEST_SKIP() << "npm or python3 is not installed in the searched folders";
    if (!scanner.readOnlyOutput(*python, {"-m", "pip", "--version"})) GTEST_SKIP() << "python3 has no pip";

    // npm names "<home>/.npm" by itself; pip is pointed at the folder the row
    // reports, so that its figures describe the same files.
    const EnvironmentOverride npmCache("npm_config_cache", std::nullopt);
    const EnvironmentOverride pipCache("PIP_CACHE_DIR", home.path("Library/Caches/pip").native());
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
    EXPECT_EQ(pipRow->action, CleanupAction::runCommand({*python, {"-m", "pip", "cache", "purge"}}));
}

TEST(ScannerRealToolsTest, AnEmptyPipCacheGivesNoRow) {
    ScratchHome home;
    const SystemScanner scanner = makeTestScanner(home);
    const std::optional<fs::path> python = scanner.command("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed in the searched folders";
    const EnvironmentOverride pipCache("PIP_CACHE_DIR", home.path("Library/Caches/pip").native());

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
