// Empties a generated cache folder with CacheDeletion::removeDirectoryContents
// and the same tree with `rm -rf`, and prints both times and their ratio.
//
//   cache_deletion_bench [folders] [files per folder]
#include "core/cache_deletion.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 200;
    const int filesPerFolder = argc > 2 ? std::atoi(argv[2]) : 100;

    std::string pattern = (fs::temp_directory_path() / "dustlark-bench-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path home = fs::canonical(pattern);
    const fs::path cache = home / "Library/Caches/Codex";
    const dustlark::SafetyPolicy policy(home);

    buildTree(cache, folders, filesPerFolder);
    auto start = std::chrono::steady_clock::now();
    const dustlark::DeletionOutcome outcome = dustlark::CacheDeletion::removeDirectoryContents(policy, cache, {});
    const double ours = seconds(std::chrono::steady_clock::now() - start);

    buildTree(cache, folders, filesPerFolder);
    const std::string command = "rm -rf '" + cache.native() + "'";
    start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double reference = seconds(std::chrono::steady_clock::now() - start);

    fs::remove_all(home);
    std::printf("files: %d removed: %lld failures: %zu\n", folders * filesPerFolder,
                static_cast<long long>(outcome.removedCount), outcome.failures.size());
    std::printf("removeDirectoryContents: %.3f s  rm -rf: %.3f s  ratio: %.1f\n", ours, reference,
                reference > 0 ? ours / reference : 0.0);
    return status == 0 ? 0 : 1;
}
