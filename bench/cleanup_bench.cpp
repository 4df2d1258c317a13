// Times the cleanup engine against the reference tools on generated cache
// trees inside a scratch home folder, and measures the peak memory of a dry
// run over a very large folder.
//
//  1. Plan: a dry run of the Codex cache (200,000 files in 20,000 folders)
//     against `du -s -B1` of the same folder, warm caches, median of several
//     rounds each, interleaved.
//  2. Removal: a real run emptying that folder against `rm -rf` of an
//     identical copy, both trees written and synced before either is timed;
//     two rounds, the second in the opposite order.
//  3. Memory: a dry run over 1,000,000 files in a fresh copy of this
//     program; its peak resident size (VmHWM) beside that of a copy that
//     does nothing.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/cleanup_bench [rounds] [files for the memory run]
// Everything is built under $TMPDIR (else /tmp) and removed afterwards.
#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "bench/support/reference_tool.h"
#include "core/cleanup/cleanup_engine.h"
#include "core/platform/platform_folders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace dustlark::bench;

// `groups` folder groups of ten-file folders with the given spread of sizes;
// the same arguments always give the same tree.
void buildTree(const fs::path& root, int groups, FileSizes::Spread spread) {
    FileSizes sizes(spread);
    buildGroupedTree(root, groups, sizes);
}

dustlark::CleanupCandidate codexCache(const fs::path& folder) {
    return {"codex-cache",
            "Codex cache",
            "Codex",
            dustlark::SafetyLevel::safe,
            "Re-creatable.",
            "~/Library/Caches/Codex",
            std::nullopt,
            folder,
            dustlark::CleanupAction::removeDirectory(folder),
            true,
            std::nullopt,
            std::nullopt};
}

// Runs this program afresh with `arguments` and returns what it prints.
std::string runSelf(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{fs::read_symlink("/proc/self/exe").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runTool(command).output;
}

// The modes a fresh copy of this program runs in, so that its peak resident
// size is the dry run's own and nothing left over from building trees.
int runMode(const std::string& mode, const char* home) {
    if (mode == "--idle") {
        std::printf("%ld\n", peakResidentKiB());
        return 0;
    }
    const fs::path root(home);
    const dustlark::CleanupEngine engine{dustlark::SafetyPolicy(root)};
    const auto start = Clock::now();
    const fs::path cache = dustlark::PlatformFolders::location(root, "Library/Caches/Codex");
    const dustlark::MaintenanceReport report = engine.run({codexCache(cache)}, true);
    const double elapsed = milliseconds(Clock::now() - start);
    std::printf("%ld %lld %zu %.1f\n", peakResidentKiB(),
                static_cast<long long>(report.entries.front().fileCount.value_or(-1)),
                report.entries.front().details.size(), elapsed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--idle") return runMode(argv[1], nullptr);
    if (argc == 3 && std::string(argv[1]) == "--dry-run-in") return runMode(argv[1], argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int memoryFiles = argc > 2 ? std::max(foldersPerGroup * filesPerFolder, std::atoi(argv[2])) : 1'000'000;

    const fs::path home = makeScratchFolder("dustlark-bench-");
    const fs::path cache = dustlark::PlatformFolders::location(home, "Library/Caches/Codex");
    const fs::path copy = home / "copy";
    const dustlark::CleanupEngine engine{dustlark::SafetyPolicy(home)};
    const std::vector<dustlark::CleanupCandidate> selection{codexCache(cache)};
    const int groups = 100;  // 200,000 files
    bool sound = true;

    // 1. Plan against du.
    std::printf("building 200,000 files in %s …\n", cache.c_str());
    buildTree(cache, groups, FileSizes::Spread::upTo16KiB);
    syncFileSystem(home);
    const dustlark::MaintenanceReport warm = engine.run(selection, true);
    const auto duWarm = runTool({"/usr/bin/du", "-s", "-B1", cache.string()});
    std::vector<double> planTimes;
    std::vector<double> duTimes;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const dustlark::MaintenanceReport plan = engine.run(selection, true);
        planTimes.push_back(milliseconds(Clock::now() - start));
        sound = sound && plan.entries.front().fileCount == warm.entries.front().fileCount;
        start = Clock::now();
        runTool({"/usr/bin/du", "-s", "-B1", cache.string()});
        duTimes.push_back(milliseconds(Clock::now() - start));
    }
    const dustlark::MaintenanceEntry& planned = warm.entries.front();
    std::printf("plan: %lld files, %lld bytes, %zu details; du -s -B1: %s",
                static_cast<long long>(planned.fileCount.value_or(-1)),
                static_cast<long long>(planned.estimatedBytes.value_or(-1)), planned.details.size(),
                duWarm.output.c_str());
    const double plan = median(planTimes);
    const double du = median(duTimes);
    std::printf("dry-run plan: %.1f ms   du -s -B1: %.1f ms   ratio %.2f   (median of %d)\n", plan, du, plan / du,
                rounds);
    sound = sound && planned.fileCount == 200'000;

    // 2. Removal against rm -rf, on identical trees.
    double ownTotal = 0;
    double rmTotal = 0;
    for (int round = 0; round < 2; ++round) {
        if (round > 0) buildTree(cache, groups, FileSizes::Spread::upTo16KiB);
        buildTree(copy, groups, FileSizes::Spread::upTo16KiB);
        syncFileSystem(home);
        const auto [own, rm] = timedInTurn(
            round,
            [&] {
                const dustlark::MaintenanceReport report = engine.run(selection, false);
                const dustlark::MaintenanceEntry& entry = report.entries.front();
                if (entry.status != dustlark::MaintenanceEntryStatus::cleaned ||
                    entry.message != "Removed 200000 files.") {
                    std::printf("unexpected outcome: %s\n", entry.message.c_str());
                    sound = false;
                }
            },
            [&] {
                runTool({"/bin/rm", "-rf", copy.string()});
            });
        sound = sound && fs::is_empty(cache) && !fs::exists(copy);
        std::printf("removal round %d (%s first): engine %.1f ms   rm -rf: %.1f ms   ratio %.2f\n", round + 1,
                    round == 0 ? "engine" : "rm -rf", own, rm, own / rm);
        ownTotal += own;
        rmTotal += rm;
    }
    std::printf("removal over both rounds: engine %.1f ms   rm -rf: %.1f ms   ratio %.2f\n", ownTotal, rmTotal,
                ownTotal / rmTotal);

    // 3. Peak memory of a dry run over a very large folder.
    const int memoryGroups = memoryFiles / (foldersPerGroup * filesPerFolder);
    std::printf("building %d files …\n", memoryGroups * foldersPerGroup * filesPerFolder);
    buildTree(cache, memoryGroups, FileSizes::Spread::mostlyEmpty);
    syncFileSystem(home);
    long idle = 0;
    long dryRun = 0;
    long long counted = 0;
    std::size_t details = 0;
    double elapsed = 0;
    std::sscanf(runSelf({"--idle"}).c_str(), "%ld", &idle);
    std::sscanf(runSelf({"--dry-run-in", home.string()}).c_str(), "%ld %lld %zu %lf", &dryRun, &counted, &details,
                &elapsed);
    std::printf("dry run over %lld files: %.1f ms, %zu details\n", counted, elapsed, details);
    std::printf("peak resident size (VmHWM): dry run %.1f MiB   same program idle %.1f MiB\n",
                static_cast<double>(dryRun) / 1024.0, static_cast<double>(idle) / 1024.0);
    sound = sound && counted == memoryGroups * foldersPerGroup * filesPerFolder && details == 200;

    removeTree(home);
    return sound ? 0 : 1;
}
