/*
 * Finds out whether tests can run a program in a PID namespace of its own, and if not, whether the
 * shared process table would disturb them. Each candidate launcher is tried by really starting a
 * program with it. Only when none works are the running processes searched for a catalogued
 * application. The result is worked out once and shared by all callers.
 */
#include "tests/support/own_process_table.h"

#include "core/platform/procfs_running_application_list.h"
#include "core/safety/app_activity.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/spawned_process.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace dustlark::testing {

namespace {

// True when `launcher` starts `true` and passes on its success.
bool starts(std::vector<std::string> launcher) {
    // The launcher is a copy, so the added word does not reach the caller. It must be added before
    // the pointers below are taken, as growing the vector may move the strings.
    launcher.push_back("true");
    std::vector<char*> argv;
    for (std::string& word : launcher) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the messages of a launcher that is refused out of the test's output.
    for (const int descriptor : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t child = -1;
    // posix_spawn does not search PATH, so the first word has to be a path, as programOnPath is
    // used to supply.
    const int error = ::posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "a program named claude runs as this user", for the first process whose
// name or bundle folder counts as a catalogued application; empty when none
// does.
std::string runningCataloguedApplication() {
    for (const RunningApplication& application : ProcfsRunningApplicationList().runningApplications()) {
        // A list of one ties a match to this very process, which the message can then name.
        const FixedApplicationList alone({application});
        for (const AppFamily family : {AppFamily::claude, AppFamily::codex, AppFamily::adobe}) {
            if (!AppActivity::isRunning(family, alone)) continue;
            // The bundle folder is read only when there is no name, and must be set then.
            const std::string name =
                application.name ? "named " + *application.name : "in " + application.bundleURL->string();
            return "a program " + name + " runs as this user (it counts as " + capitalizedName(family) + ")";
        }
    }
    return {};
}

OwnProcessTable decide() {
    OwnProcessTable table;
    const std::filesystem::path unshare = programOnPath("unshare");
    if (!unshare.empty()) {
        // The program is killed with unshare, as by the watchdog of a run
        // that does not end.
        for (std::vector<std::string> launcher :
             {std::vector<std::string>{unshare, "--pid", "--fork", "--mount-proc", "--kill-child"},
              std::vector<std::string>{unshare, "--user", "--map-current-user", "--pid", "--fork", "--mount-proc",
                                       "--kill-child"}}) {
            // The form without a user namespace is tried first and needs privileges; the second
            // gets them from a user namespace of its own.
            if (starts(launcher)) {
                table.launcher = std::move(launcher);
                return table;
            }
        }
    }
    const std::string running = runningCataloguedApplication();
    // With no launcher and nothing running that counts, both fields stay as they were built: the
    // tests can then use the system's process table.
    if (!running.empty()) {
        table.unavailable = running +
                            "; these tests need a process table of their own, and this system allows no PID "
                            "namespace (unshare --pid --fork --mount-proc, util-linux)";
    }
    return table;
}

}  // namespace

const OwnProcessTable& ownProcessTable() {
    // Initialised on the first call, even when several threads arrive together; an application
    // started later does not change the answer.
    static const OwnProcessTable table = decide();
    return table;
}

}  // namespace dustlark::testing
