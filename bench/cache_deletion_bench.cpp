// Empties a generated cache folder with CacheDeletion::removeDirectoryContents
// and an identical copy with `rm -rf`, and prints both times and their ratio.
//
//   cache_deletion_bench [folders] [files per folder] [--synced]
//
// The default is 200,000 files in 20,000 folders. Each copy is built just
// before it is timed, so both are removed in the same state: freshly written,
// mostly still in memory. With --synced each copy is written out to disk
// first, as an old cache would be; removal then waits on the disk more.
#include "core/cleanup/cache_deletion.h"

#include "bench/support/reference_tool.h"
#include "core/platform/platform_folders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void buildTree(const fs::path& cache, int folders, int filesPerFolder) {
    for (int folder = 0; folder < folders; ++folder) {
        fs::path parent = cache / ("pkg" + std::to_string(folder % 10)) / ("v" + std::to_string(folder));
        fs::create_directories(parent);
        for (int file = 0; file < filesPerFolder; ++file) {
            std::ofstream(parent / ("blob-" + std::to_string(file) + ".bin")) << "cache data " << file;
        }
    }
}

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> numbers;
    bool synced = false;
    for (int index = 1; index < argc; ++index) {
        if (std::string(argv[index]) == "--synced") {
            synced = true;
        } else {
            numbers.emplace_back(argv[index]);
        }
    }
    const int folders = numbers.size() > 0 ? std::atoi(numbers[0].c_str()) : 20000;
    const int filesPerFolder = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 10;

    std::string pattern = (fs::temp_directory_path() / "dustlark-bench-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path home = fs::canonical(pattern);
    const fs::path cache = dustlark::PlatformFolders::location(home, "Library/Caches/Codex");
    const fs::path copy = dustlark::PlatformFolders::location(home, "Library/Caches/Codex-copy");
    const dustlark::SafetyPolicy policy(home);

    buildTree(cache, folders, filesPerFolder);
    if (synced) ::sync();
    auto start = std::chrono::steady_clock::now();
    const dustlark::DeletionOutcome outcome = dustlark::CacheDeletion::removeDirectoryContents(policy, cache, {});
    const double ours = seconds(std::chrono::steady_clock::now() - start);

    buildTree(copy, folders, filesPerFolder);
    if (synced) ::sync();
    start = std::chrono::steady_clock::now();
    dustlark::bench::runTool({"/bin/rm", "-rf", copy.native()});
    const double reference = seconds(std::chrono::steady_clock::now() - start);

    fs::remove_all(home);
    std::printf("files: %d in %d folders  removed: %lld  failures: %zu\n", folders * filesPerFolder, folders,
                static_cast<long long>(outcome.removedCount), outcome.failures.size());
    std::printf("removeDirectoryContents: %.3f s  rm -rf: %.3f s  ratio: %.2f\n", ours, reference,
                reference > 0 ? ours / reference : 0.0);
    return 0;
}
