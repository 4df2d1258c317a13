// One huge flat cache folder: plans it with CleanupPlanning::previewFiles
// against `du -s -B1` (warm caches, medians of the rounds), then empties it
// with CacheDeletion::removeDirectoryContents against `rm -rf` on an
// identical copy, and prints the times and their ratios.
//
//   flat_folder_bench [files] [rounds]
//
// The default is 500,000 small files in one folder and three rounds; each
// removal round builds and syncs both copies before either is timed and
// alternates which goes first. The folders are built under $TMPDIR (else
// /tmp) and removed afterwards.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/flat_folder_bench
#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "bench/support/reference_tool.h"
#include "core/cleanup/cache_deletion.h"
#include "core/cleanup/file_preview.h"
#include "core/platform/platform_folders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace dustlark::bench;

namespace {

// `count` files of a few bytes each in the one folder `folder`.
void buildFlatFolder(const fs::path& folder, int count) {
    fs::create_directories(folder);
    const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int index = 0; index < count; ++index) {
        const std::string name = numbered("entry-", index);
        const int file = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, "cache", 5) != 5) {
            std::perror(name.c_str());
            std::exit(2);
        }
        ::close(file);
    }
    ::close(parent);
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const fs::path home = makeScratchFolder("dustlark-bench-");
    const fs::path cache = dustlark::PlatformFolders::location(home, "Library/Caches/Codex");
    const fs::path copy = dustlark::PlatformFolders::location(home, "Library/Caches/Codex-copy");
    const dustlark::SafetyPolicy policy(home);
    std::printf("one folder of %d files in %s\n", files, home.c_str());
    bool sound = true;

    buildFlatFolder(cache, files);
    syncFileSystem(home);
    const std::vector<std::string> du{"/usr/bin/du", "-s", "-B1", cache.string()};
    const auto plan = [&] {
        return dustlark::CleanupPlanning::previewFiles(policy, cache, std::nullopt, {},
                                                       dustlark::FilePreview::Purpose::deletion);
    };
    plan();
    runTool(du);
    std::vector<double> planTimes;
    std::vector<double> duTimes;
    for (int round = 0; round < rounds; ++round) {
        const auto [own, reference] = timedInTurn(
            round,
            [&] {
                if (plan().count != files) sound = false;
            },
            [&] { runTool(du); });
        planTimes.push_back(own);
        duTimes.push_back(reference);
    }
    std::printf("dry run, median of %d: previewFiles %.1f ms   du -s -B1 %.1f ms   ratio %.2f\n", rounds,
                median(planTimes), median(duTimes), median(planTimes) / median(duTimes));

    std::vector<double> removeTimes;
    std::vector<double> rmTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) buildFlatFolder(cache, files);
        buildFlatFolder(copy, files);
        syncFileSystem(home);
        const auto [own, reference] = timedInTurn(
            round,
            [&] {
                const dustlark::DeletionOutcome outcome =
                    dustlark::CacheDeletion::removeDirectoryContents(policy, cache, {});
                if (outcome.removedCount != files || !outcome.failures.empty()) sound = false;
            },
            [&] {
                runTool({"/bin/rm", "-rf", copy.string()});
            });
        std::printf("round %d (%s first): removeDirectoryContents %.1f ms   rm -rf %.1f ms   ratio %.2f\n", round + 1,
                    round % 2 == 0 ? "ours" : "rm -rf", own, reference, own / reference);
        removeTimes.push_back(own);
        rmTimes.push_back(reference);
    }
    std::printf("removal, median of %d: removeDirectoryContents %.1f ms   rm -rf %.1f ms   ratio %.2f\n", rounds,
                median(removeTimes), median(rmTimes), median(removeTimes) / median(rmTimes));

    removeTree(home);
    if (!sound) std::printf("UNEXPECTED: a plan or a removal did not cover every file\n");
    return sound ? 0 : 1;
}
