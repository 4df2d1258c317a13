// The cost of one "is some process using this folder?" check on this
// machine: every call reads the whole process table anew. Times the median of
// many isInUse calls on a folder no process uses, side by side with
// `ps -e -o pid=,args=` (which reads the argument strings of every process
// too) run the same way, and reports the ratio.
//
// Usage: process_check_bench [calls]   (default 200)

#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "core/platform/procfs_process_provider.h"
#include "core/platform/procfs_reading.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace dustlark::bench;

double microsecondsSince(Clock::time_point start) { return microseconds(Clock::now() - start); }

// Runs `ps -e -o pid=,args=` with its output discarded; false when it cannot run.
bool runPs() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("ps"), const_cast<char*>("-e"), const_cast<char*>("-o"),
                    const_cast<char*>("pid=,args="), nullptr};
    pid_t child = -1;
    const int error = ::posix_spawnp(&child, "ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    const std::filesystem::path folder = makeScratchFolder("dustlark-bench-");

    const auto processes = dustlark::Procfs::processEntries("/proc");
    const auto references = dustlark::ProcfsProcessProvider::references();
    if (!processes || !references) {
        std::fprintf(stderr, "the process table cannot be read\n");
        return 1;
    }

    const dustlark::ProcfsProcessProvider provider;
    bool anyInUse = provider.isInUse(folder);  // warm-up
    std::vector<double> checks;
    checks.reserve(static_cast<std::size_t>(calls));
    for (int call = 0; call < calls; ++call) {
        const auto start = Clock::now();
        anyInUse = provider.isInUse(folder) || anyInUse;
        checks.push_back(microsecondsSince(start));
    }

    std::vector<double> psRuns;
    if (runPs()) {
        for (int run = 0; run < std::min(calls, 50); ++run) {
            const auto start = Clock::now();
            if (!runPs()) break;
            psRuns.push_back(microsecondsSince(start));
        }
    }

    std::filesystem::remove(folder);

    const double check = median(checks);
    std::printf("processes in the table:    %zu (%zu references)\n", processes->size(), references->size());
    std::printf("isInUse, median of %d:    %.1f us%s\n", calls, check, anyInUse ? "  (unexpected: in use)" : "");
    if (!psRuns.empty()) {
        const double ps = median(psRuns);
        std::printf("ps -e -o pid=,args=, median of %zu: %.1f us\n", psRuns.size(), ps);
        std::printf("ratio isInUse / ps:        %.2f\n", check / ps);
    } else {
        std::printf("ps could not run: no side-by-side figure\n");
    }
    return 0;
}
