// Empties a cache folder holding one deep chain of nested folders (each with
// one small file) with CacheDeletion::removeDirectoryContents, removes an
// identical chain with `rm -rf`, and prints both times and their ratio.
//
//   deep_tree_deletion_bench [depth] [rounds]
//
// The default is a chain 3,000 folders deep, five rounds; each round builds
// and syncs both chains before either is timed and alternates which goes
// first. On a disk that other work shares, single rounds stray far; the
// medians of the rounds are the figures to read. The chain runs far past the longest path the system accepts, so
// neither side can work from full paths.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/deep_tree_deletion_bench
#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "bench/support/reference_tool.h"
#include "core/cleanup/cache_deletion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dustlark::bench;

int main(int argc, char** argv) {
    const int depth = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const fs::path home = makeScratchFolder("dustlark-bench-");
    std::printf("chains of %d folders in %s\n", depth, home.c_str());
    const fs::path cache = home / "Library/Caches/Codex";
    const fs::path copy = home / "Library/Caches/Codex-copy";
    const dustlark::SafetyPolicy policy(home);
    bool sound = true;

    std::vector<double> ownTimes;
    std::vector<double> rmTimes;
    for (int round = 0; round < rounds; ++round) {
        buildFolderChain(cache, depth);
        buildFolderChain(copy, depth);
        syncFileSystem(home);
        const auto [own, rm] = timedInTurn(
            round,
            [&] {
                const dustlark::DeletionOutcome outcome =
                    dustlark::CacheDeletion::removeDirectoryContents(policy, cache, {});
                if (outcome.removedCount != depth || !outcome.failures.empty() || outcome.protectedCount != 0) {
                    std::printf("unexpected outcome: removed %lld, protected %lld, %zu failures%s%s\n",
                                static_cast<long long>(outcome.removedCount),
                                static_cast<long long>(outcome.protectedCount), outcome.failures.size(),
                                outcome.failures.empty() ? "" : ", first: ",
                                outcome.failures.empty() ? "" : outcome.failures.front().c_str());
                    sound = false;
                }
            },
            [&] {
                runTool({"/bin/rm", "-rf", copy.string()});
            });
        sound = sound && fs::is_empty(cache) && !fs::exists(copy);
        std::printf("round %d (%s first): removeDirectoryContents %.1f ms   rm -rf %.1f ms   ratio %.2f\n", round + 1,
                    round % 2 == 0 ? "ours" : "rm -rf", own, rm, own / rm);
        ownTimes.push_back(own);
        rmTimes.push_back(rm);
    }
    const double ownMedian = median(ownTimes);
    const double rmMedian = median(rmTimes);
    std::printf(
        "chain of %d folders, median of %d rounds: removeDirectoryContents %.1f ms   rm -rf %.1f ms   ratio %.2f\n",
        depth, rounds, ownMedian, rmMedian, ownMedian / rmMedian);

    runTool({"/bin/rm", "-rf", home.string()});
    return sound ? 0 : 1;
}
