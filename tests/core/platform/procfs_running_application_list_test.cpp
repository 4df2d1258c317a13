/*
 * Checks that a process table is turned into a list of applications, each with an optional name
 * and an optional bundle path. Fixed tables under a scratch folder pin down the exact results, and
 * the live /proc is then read for this process and for a spawned child.
 */
#include "core/platform/procfs_running_application_list.h"

#include "core/safety/app_activity.h"
#include "tests/support/scratch_home.h"
#include "tests/support/spawned_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace dustlark {
namespace {

using testing::ScratchHome;
using testing::SpawnedProcess;

bool hasApplicationNamed(const std::vector<RunningApplication>& applications, const std::string& name) {
    return std::any_of(applications.begin(), applications.end(),
                       [&](const RunningApplication& application) { return application.name == name; });
}

TEST(ProcfsRunningApplicationListTest, NamesEachProcessAfterItsExecutable) {
    // A process table of our own, laid out like /proc; its entries are ours.
    ScratchHome home;
    // The executable's file name wins over the shorter comm text, and the path is cut after the
    // .app component to give the bundle.
    home.makeSymlink("proc/4242/exe", "/opt/Adobe Photoshop 2025.app/Contents/MacOS/Adobe Photoshop 2025");
    home.writeText("proc/4242/comm", "Adobe Photosho\n");
    home.writeText("proc/77/comm", "claude\n");  // executable unreadable
    // The kernel adds " (deleted)" to the link target once the file is unlinked; the expected name
    // is plain codex.
    home.makeSymlink("proc/90/exe", "/usr/lib/codex/codex (deleted)");
    home.makeFolder("proc/91");  // nothing readable
    // Not a numeric entry: following it would list process 4242 twice and break the comparison.
    home.makeSymlink("proc/self", "4242");

    auto applications = ProcfsRunningApplicationList(home.path("proc")).runningApplications();
    // Directory order is unspecified, so the list is sorted before comparing. An empty optional
    // orders before any string, which puts process 91, with neither name nor path, first.
    std::sort(applications.begin(), applications.end(),
              [](const RunningApplication& a, const RunningApplication& b) { return a.name < b.name; });
    const std::vector<RunningApplication> expected = {
        {std::nullopt, std::nullopt},
        {"Adobe Photoshop 2025", std::filesystem::path("/opt/Adobe Photoshop 2025.app")},
        {"claude", std::nullopt},
        {"codex", std::nullopt},
    };
    EXPECT_EQ(applications, expected);
}

TEST(ProcfsRunningApplicationListTest, ListsNothingWhenTheTableCannotBeListed) {
    ScratchHome home;
    EXPECT_TRUE(ProcfsRunningApplicationList(home.path("missing")).runningApplications().empty());
    // An empty list makes the activity check answer false.
    EXPECT_FALSE(AppActivity::isRunning(AppFamily::claude, ProcfsRunningApplicationList(home.path("missing"))));
}

TEST(ProcfsRunningApplicationListTest, ListsThisProcess) {
    const auto self = std::filesystem::canonical("/proc/self/exe");
    EXPECT_TRUE(hasApplicationNamed(ProcfsRunningApplicationList().runningApplications(), self.filename().native()));
}

TEST(ProcfsRunningApplicationListTest, KeepsTheNameOfAnApplicationWhoseFileWasReplaced) {
    const auto sleep = testing::programOnPath("sleep");
    ASSERT_FALSE(sleep.empty());
    ScratchHome home;
    const auto copy = home.path("bin/dustlark-sleeper");
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(sleep, copy);
    SpawnedProcess child(copy, {"dustlark-sleeper", "30"});
    // The child must be started first, since it is launched from this file. Removing the file
    // leaves the process running, but its exe link now carries the suffix that the last check
    // rules out.
    std::filesystem::remove(copy);  // as an update does while the application runs

    const auto applications = ProcfsRunningApplicationList().runningApplications();
    EXPECT_TRUE(hasApplicationNamed(applications, "dustlark-sleeper"));
    EXPECT_FALSE(hasApplicationNamed(applications, "dustlark-sleeper (deleted)"));
}

}  // namespace
}  // namespace dustlark
