// Times SystemFacts::directorySize against `du -s -B1` on one generated tree
// of 200,000 files in 20,000 folders, with warm caches, and checks the byte
// total against an independent walk. Prints both medians and their ratio.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/directory_size_bench [repetitions]
// The tree is built under $TMPDIR (else /tmp) and removed afterwards.
#include "core/child_process.h"
#include "core/system_facts.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int groupCount = 100;
constexpr int foldersPerGroup = 200;  // the group folder itself and 199 below it
constexpr int filesPerFolder = 10;

// prefix followed by the number (built by appending: g++ 12 at -O3 warns
// wrongly about prepending to a temporary string).
std::string numbered(const char* prefix, int number) {
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

void writeFile(const std::string& path, std::size_t size) {
    static const std::string fill(64 * 1024, 'x');
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    for (std::size_t written = 0; written < size;) {
        const ssize_t count = ::write(file, fill.data(), std::min(fill.size(), size - written));
        if (count <= 0) std::exit(2);
        written += static_cast<std::size_t>(count);
    }
    ::close(file);
}

// Groups of nested folders (each group a tree of 200 folders, every folder
// holding up to four subfolders, four levels deep), each folder with ten files
// of varied sizes (empty, a few bytes, several blocks); one file in ten is
// hidden. No hard links.
void buildTree(const fs::path& root) {
    std::uint64_t seed = 88172645463325252ull;
    auto nextSize = [&seed]() -> std::size_t {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        switch (seed % 8) {
            case 0: return 0;
            case 1: case 2: case 3: return seed % 512;
            case 4: case 5: return seed % 8192;
            case 6: return seed % 16384;
            default: return seed % 65536;
        }
    };
    std::vector<fs::path> locations(foldersPerGroup);
    for (int group = 0; group < groupCount; ++group) {
        for (int folder = 0; folder < foldersPerGroup; ++folder) {
            fs::path& location = locations[static_cast<std::size_t>(folder)];
            location = folder == 0 ? root / numbered("group ", group)
                                   : locations[static_cast<std::size_t>((folder - 1) / 4)] / numbered("n", folder);
            fs::create_directory(location);
            for (int file = 0; file < filesPerFolder; ++file) {
                std::string name = numbered(file == 0 ? ".hidden" : "file", file);
                name += ".bin";
                writeFile((location / name).string(), nextSize());
            }
        }
    }
}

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

int removeItem(const char* path, const struct stat*, int kind, FTW*) {
    return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dustlark-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root = pattern;

    std::printf("building the tree in %s …\n", root.c_str());
    buildTree(root);
    // Settle the allocation of what was written, outside the timings.
    if (const int settle = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); settle >= 0) {
        ::syncfs(settle);
        ::close(settle);
    }

    const dustlark::ChildProcessRequest du{"/usr/bin/du", {"-s", "-B1", root.string()},
                                           dustlark::CommandEnvironment::currentProcessEnvironment(), {}};
    // Warm the caches with one untimed run of each.
    std::int64_t measured = dustlark::SystemFacts::directorySize(root);
    const auto warm = dustlark::ChildProcess::run(du);
    if (!warm || !warm->succeeded()) {
        std::fprintf(stderr, "du could not run\n");
        return 2;
    }

    std::vector<double> ownTimes;
    std::vector<double> duTimes;
    for (int round = 0; round < repetitions; ++round) {
        auto start = Clock::now();
        measured = dustlark::SystemFacts::directorySize(root);
        ownTimes.push_back(milliseconds(Clock::now() - start));

        start = Clock::now();
        const auto result = dustlark::ChildProcess::run(du);
        duTimes.push_back(milliseconds(Clock::now() - start));
        if (!result || !result->succeeded()) return 2;
    }

    const double own = median(ownTimes);
    const double reference = median(duTimes);
    std::printf("du -s -B1 reports %s", warm->output.c_str());
    std::printf("directorySize: %.1f ms   du -s -B1: %.1f ms   ratio %.2f   (median of %d)\n", own, reference,
                own / reference, repetitions);

    // The check walks the tree independently once the timings are taken.
    ::nftw(root.c_str(), addRegularFile, 64, FTW_PHYS);
    std::printf("the tree: %lld regular files in %lld folders (the top one included)\n",
                static_cast<long long>(regularFiles), static_cast<long long>(folders));
    const bool matches = measured == independentTotal;
    std::printf("byte total %lld %s the independent walk (%lld)\n", static_cast<long long>(measured),
                matches ? "equals" : "DIFFERS FROM", static_cast<long long>(independentTotal));

    ::nftw(root.c_str(), removeItem, 64, FTW_DEPTH | FTW_PHYS);
    return matches ? 0 : 1;
}
