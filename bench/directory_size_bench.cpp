// Times SystemFacts::directorySize against `du -s -B1` on one generated tree
// of 200,000 files in 20,000 folders, with warm caches, and checks the byte
// total against an independent walk. Prints both medians and their ratio.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/directory_size_bench [repetitions]
// The tree is built under $TMPDIR (else /tmp) and removed afterwards.
#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "bench/support/reference_tool.h"
#include "core/scanning/system_facts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace dustlark::bench;

constexpr int groupCount = 100;

std::int64_t independentTotal = 0;
std::int64_t regularFiles = 0;
std::int64_t folders = 0;

int addRegularFile(const char*, const struct stat* status, int kind, FTW*) {
    if (kind == FTW_F && S_ISREG(status->st_mode)) {
        independentTotal += static_cast<std::int64_t>(status->st_blocks) * 512;
        ++regularFiles;
    } else if (kind == FTW_D) {
        ++folders;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const fs::path root = makeScratchFolder("dustlark-bench-");

    std::printf("building the tree in %s …\n", root.c_str());
    FileSizes sizes(FileSizes::Spread::upTo64KiB);
    buildGroupedTree(root, groupCount, sizes);
    syncFileSystem(root);

    const std::vector<std::string> du{"/usr/bin/du", "-s", "-B1", root.string()};
    // Warm the caches with one untimed run of each.
    std::int64_t measured = dustlark::SystemFacts::directorySize(root).value_or(-1);
    const dustlark::ChildProcessResult warm = runTool(du);

    std::vector<double> ownTimes;
    std::vector<double> duTimes;
    for (int round = 0; round < repetitions; ++round) {
        ownTimes.push_back(timed([&] { measured = dustlark::SystemFacts::directorySize(root).value_or(-1); }));
        duTimes.push_back(timed([&] { runTool(du); }));
    }

    const double own = median(ownTimes);
    const double reference = median(duTimes);
    std::printf("du -s -B1 reports %s", warm.output.c_str());
    std::printf("directorySize: %.1f ms   du -s -B1: %.1f ms   ratio %.2f   (median of %d)\n", own, reference,
                own / reference, repetitions);

    // The check walks the tree independently once the timings are taken.
    ::nftw(root.c_str(), addRegularFile, 64, FTW_PHYS);
    std::printf("the tree: %lld regular files in %lld folders (the top one included)\n",
                static_cast<long long>(regularFiles), static_cast<long long>(folders));
    const bool matches = measured == independentTotal;
    std::printf("byte total %lld %s the independent walk (%lld)\n", static_cast<long long>(measured),
                matches ? "equals" : "DIFFERS FROM", static_cast<long long>(independentTotal));

    removeTree(root);
    return matches ? 0 : 1;
}
