#include "core/platform/procfs_process_provider.h"

#include "tests/support/scratch_home.h"
#include "tests/support/spawned_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace dustlark {
namespace {

using testing::ScratchHome;
using testing::SpawnedProcess;

// True when `needle` appears in `list` as one contiguous run.
bool containsRun(const std::vector<std::string>& list, const std::vector<std::string>& needle) {
    return std::search(list.begin(), list.end(), needle.begin(), needle.end()) != list.end();
}

TEST(ProcfsProcessProviderTest, ListsFolderExecutableAndArgumentsOfEachProcess) {
    using namespace std::string_literals;
    // A process table of our own, laid out like /proc.
    ScratchHome home;
    home.makeSymlink("proc/4242/cwd", "/work/project");
    home.makeSymlink("proc/4242/exe", "/usr/bin/node");
    home.writeText("proc/4242/cmdline", "node\0\0/work/x\xff\0"s);
    home.writeText("proc/77/cmdline", "");  // a kernel thread or a zombie
    home.makeSymlink("proc/90/exe", "/usr/lib/postgresql/bin/postgres (deleted)");
    home.writeText("proc/90/cmdline", "postgres: walwriter");  // rewritten, no NUL
    home.makeSymlink("proc/self", "4242");
    home.writeText("proc/uptime", "1.0 1.0\n");
    home.writeText("proc/0/cmdline", "not a process\0"s);

    const std::vector<std::string> first = {"/work/project", "/usr/bin/node", "node", "", "/work/x\uFFFD"};
    const std::vector<std::string> second = {"/usr/lib/postgresql/bin/postgres (deleted)", "postgres: walwriter"};

    const auto references = ProcfsProcessProvider::references(home.path("proc"));
    ASSERT_TRUE(references.has_value());
    // The order of the processes is the table's own; within one process it is fixed.
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<std::string> swapped = second;
    swapped.insert(swapped.end(), first.begin(), first.end());
    EXPECT_TRUE(*references == expected || *references == swapped) << ::testing::PrintToString(*references);

    const ProcfsProcessProvider provider(home.path("proc"));
    EXPECT_TRUE(provider.isInUse("/work/project"));
    EXPECT_TRUE(provider.isInUse("/usr/lib/postgresql"));
    EXPECT_FALSE(provider.isInUse("/work/x"));  // only "/work/x\uFFFD" refers to something like it
    EXPECT_FALSE(provider.isInUse("/work/other"));
}

TEST(ProcfsProcessProviderTest, CountsEveryFolderAsInUseWhenTheTableCannotBeListed) {
    ScratchHome home;
    home.makeFolder("empty");
    home.makeSymlink("no-processes/self", "1");
    home.makeFolder("cache");
    for (const char* table : {"missing", "empty", "no-processes"}) {
        EXPECT_FALSE(ProcfsProcessProvider::references(home.path(table)).has_value()) << table;
        EXPECT_TRUE(ProcfsProcessProvider(home.path(table)).isInUse(home.path("cache"))) << table;
    }
}

TEST(ProcfsProcessProviderTest, SeesALiveProcessWorkingInsideTheFolder) {
    const auto sleep = testing::programOnPath("sleep");
    ASSERT_FALSE(sleep.empty());
    ScratchHome home;
    const auto package = home.makeFolder("npx/abc123");
    const auto workingFolder = home.makeFolder("npx/abc123/node_modules");
    const auto unrelated = home.makeFolder("npx/def456");
    home.makeSymlink("link", "npx/abc123");

    const ProcfsProcessProvider provider;
    EXPECT_FALSE(provider.isInUse(package));

    SpawnedProcess child(sleep, {"sleep", "30"}, workingFolder);
    const auto references = ProcfsProcessProvider::references();
    ASSERT_TRUE(references.has_value());
    EXPECT_TRUE(containsRun(*references, {workingFolder.native(), sleep.native(), "sleep", "30"}));
    EXPECT_TRUE(provider.isInUse(package));
    EXPECT_TRUE(provider.isInUse(workingFolder));
    EXPECT_TRUE(provider.isInUse(home.path("link")));  // the kernel reports the resolved folder
    EXPECT_FALSE(provider.isInUse(unrelated));

    child.stop();
    EXPECT_FALSE(provider.isInUse(package));
}

TEST(ProcfsProcessProviderTest, SeesALiveProcessStartedUnderAPathInsideTheFolder) {
    const auto sleep = testing::programOnPath("sleep");
    ASSERT_FALSE(sleep.empty());
    ScratchHome home;
    const auto browsers = home.makeFolder("ms-playwright/chromium-1140");
    SpawnedProcess child(sleep, {(browsers / "chrome-linux/chrome").native(), "30"});
    EXPECT_TRUE(ProcfsProcessProvider().isInUse(browsers));
}

TEST(ProcfsProcessProviderTest, ToleratesProcessesEndingWhileTheTableIsRead) {
    const auto program = testing::programOnPath("true");
    ASSERT_FALSE(program.empty());
    ScratchHome home;
    const auto folder = home.makeFolder("cache");
    for (int round = 0; round < 50; ++round) {
        // Children that end at once: some are gone, some zombies, some still
        // starting while their entries are read.
        std::list<SpawnedProcess> children;
        for (int index = 0; index < 8; ++index) children.emplace_back(program, std::vector<std::string>{"true"});
        ASSERT_TRUE(ProcfsProcessProvider::references().has_value());
        EXPECT_FALSE(ProcfsProcessProvider().isInUse(folder));
        for (SpawnedProcess& child : children) child.stop(false);
    }
}

}  // namespace
}  // namespace dustlark
