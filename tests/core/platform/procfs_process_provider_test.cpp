#include "core/platform/procfs_process_provider.h"

#include "tests/support/scratch_home.h"
#include "tests/support/spawned_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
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

    const std::vector<std::string> first = {"/work/project", "/usr/bin/node", "node", "", "/work/x\xff"};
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
    // References are the kernel's bytes, not UTF-8 text made of them.
    EXPECT_TRUE(provider.isInUse("/work/x\xff"));
    EXPECT_FALSE(provider.isInUse("/work/x"));
    EXPECT_FALSE(provider.isInUse("/work/other"));
}

// A process whose main thread (4300) has ended: its own folder and executable
// are gone and its arguments read empty; the first live thread that has each
// gives it.
TEST(ProcfsProcessProviderTest, ReadsAProcessWhoseMainThreadHasEndedThroughItsLiveThreads) {
    using namespace std::string_literals;
    ScratchHome home;
    home.writeText("proc/4300/cmdline", "");
    home.writeText("proc/4300/task/4300/cmdline", "");
    home.writeText("proc/4300/task/4301/cmdline", "");  // a thread that is ending
    home.makeSymlink("proc/4300/task/4302/cwd", "/work/package/node_modules");
    home.makeSymlink("proc/4300/task/4302/exe", "/work/browser/chrome");
    home.writeText("proc/4300/task/4302/cmdline", "chrome\0--user-data-dir=/work/profile/x\0"s);
    home.makeSymlink("proc/4300/task/4303/cwd", "/work/elsewhere");

    const auto references = ProcfsProcessProvider::references(home.path("proc"));
    ASSERT_TRUE(references.has_value());
    EXPECT_EQ(*references, (std::vector<std::string>{"/work/package/node_modules", "/work/browser/chrome", "chrome",
                                                     "--user-data-dir=/work/profile/x"}));
    const ProcfsProcessProvider provider(home.path("proc"));
    for (const char* location : {"/work/package", "/work/browser", "/work/profile"}) {
        EXPECT_TRUE(provider.isInUse(location)) << location;
    }
    EXPECT_FALSE(provider.isInUse("/work/elsewhere"));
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

// Folders whose names are not UTF-8 (a Latin-1 "é", as older systems name
// users' folders): a process working inside, started from inside, or naming
// a file inside among its arguments refers to the folder by its bytes.
TEST(ProcfsProcessProviderTest, SeesALiveProcessInAFolderWhoseNameIsNotUtf8) {
    const auto sleep = testing::programOnPath("sleep");
    ASSERT_FALSE(sleep.empty());
    ScratchHome home;
    const fs::path userHome = home.makeFolder("h\xe9");
    const fs::path package = home.makeFolder("h\xe9/.npm/_npx/0123456789abcdef/node_modules").parent_path();
    const fs::path browser = home.makeFolder("h\xe9/.cache/ms-playwright/chromium-1140/chrome-linux").parent_path();
    const fs::path copiedSleep = browser / "chrome-linux/chrome";
    fs::copy_file(sleep, copiedSleep);
    struct Case {
        const char* what;
        fs::path location;
        fs::path executable;
        std::vector<std::string> arguments;
        std::optional<fs::path> workingFolder;
    };
    const Case cases[] = {
        {"working inside", package, sleep, {"sleep", "30"}, package / "node_modules"},
        {"started from inside", browser, copiedSleep, {"chrome", "30"}, userHome},
        // A shell that waits, named after a file inside: "$0" of its script.
        {"an argument inside", browser, "/bin/sh", {"sh", "-c", "sleep 30; :", (browser / "p").native()}, userHome},
    };
    const ProcfsProcessProvider provider;
    for (const Case& c : cases) {
        EXPECT_FALSE(provider.isInUse(c.location)) << c.what;
        SpawnedProcess child(c.executable, c.arguments, c.workingFolder);
        EXPECT_TRUE(provider.isInUse(c.location)) << c.what;
        EXPECT_FALSE(provider.isInUse(userHome / "other")) << c.what;
    }
}

// A real program whose main thread has ended while another runs on (it
// called pthread_exit in main): working inside a package, or started from a
// copy inside a browser folder, it still uses that folder.
TEST(ProcfsProcessProviderTest, SeesALiveProcessWhoseMainThreadHasEnded) {
    const fs::path program = DUSTLARK_THREAD_OUTLIVING_MAIN_PROGRAM;
    ScratchHome home;
    const fs::path package = home.makeFolder(".npm/_npx/0123456789abcdef/node_modules").parent_path();
    const fs::path browser = home.makeFolder("Library/Caches/ms-playwright/chromium-1140/chrome-linux").parent_path();
    const fs::path copied = browser / "chrome-linux/chrome";
    fs::copy_file(program, copied);
    struct Case {
        const char* what;
        fs::path location;
        fs::path executable;
        std::vector<std::string> arguments;
        fs::path workingFolder;
    };
    // The folder changed into is named relative to where the program starts,
    // so that no argument names the package.
    const Case cases[] = {
        {"working inside", package, program, {"program", "0123456789abcdef/node_modules"}, package.parent_path()},
        {"started from inside", browser, copied, {"chrome"}, home.root()},
    };
    const ProcfsProcessProvider provider;
    for (const Case& c : cases) {
        SpawnedProcess child(c.executable, c.arguments, c.workingFolder);
        const fs::path own = "/proc/" + std::to_string(child.id());
        const auto readable = [&own](const char* entry) { return ::access((own / entry).c_str(), F_OK) == 0; };
        // Until the main thread has ended, the process's own entries show it.
        for (int attempt = 0; attempt < 10000 && readable("exe"); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(readable("cwd")) << c.what << ": the main thread did not end";
        ASSERT_EQ(testing::readWholeFile(own / "cmdline"), "") << c.what;
        EXPECT_TRUE(provider.isInUse(c.location)) << c.what;
        child.stop();
        EXPECT_FALSE(provider.isInUse(c.location)) << c.what;
    }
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
