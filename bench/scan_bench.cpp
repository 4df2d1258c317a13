// Times a scan of a generated home folder with a realistic catalogue against
// `du -s -B1` of the same catalogue folders, with warm caches:
//
//   - a Homebrew download cache of 50,000 files, half of them older than 30 days;
//   - 100 npx packages and 10 Playwright browsers;
//   - Claude and Codex caches of 100,000 files together.
//
// The measuring part (every pass that reads folders, with fixed answers for
// the process and application checks) is compared with du and reported as a
// ratio. The full scan() with the real tools of this machine and the live
// process table is timed separately, with the share of its tool queries and
// of its process-table checks.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/scan_bench [repetitions]
// The home folder is built under $TMPDIR (else /tmp) and removed afterwards.
#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "bench/support/reference_tool.h"
#include "core/platform/platform_folders.h"
#include "core/scanning/system_scanner.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace dustlark::bench;
using dustlark::CleanupCandidate;
using dustlark::SystemScanner;

constexpr int homebrewFiles = 50'000;
constexpr int npxPackages = 100;
constexpr int filesPerPackage = 40;
constexpr int playwrightBrowsers = 10;
constexpr int filesPerBrowser = 300;
constexpr int applicationCacheFiles = 100'000;

FileSizes sizes(FileSizes::Spread::upTo64KiB);

struct Catalogue {
    std::vector<fs::path> measuredFolders;
};

Catalogue buildHome(const fs::path& home) {
    Catalogue catalogue;
    const auto days = [](int count) { return std::chrono::hours(24 * count); };

    const fs::path homebrew = dustlark::PlatformFolders::location(home, "Library/Caches/Homebrew");
    fillFolder(homebrew, homebrewFiles, 100, sizes, days(45));
    catalogue.measuredFolders.push_back(homebrew);

    const fs::path npx = dustlark::PlatformFolders::location(home, ".npm/_npx");
    for (int index = 0; index < npxPackages; ++index) {
        buildNpxInstall(npx, index, filesPerPackage, 100, sizes, index % 2 == 0);
    }
    catalogue.measuredFolders.push_back(npx);

    const fs::path playwright = dustlark::PlatformFolders::location(home, "Library/Caches/ms-playwright");
    const char* families[] = {"chromium", "firefox", "webkit", "chromium_headless_shell", "ffmpeg"};
    for (int index = 0; index < playwrightBrowsers; ++index) {
        std::string name(families[index % 5]);
        name += "-";
        name += std::to_string(1100 + index);
        const fs::path browser = playwright / name;
        fillFolder(browser, filesPerBrowser, 100, sizes);
        writeFile(browser / "INSTALLATION_COMPLETE", 0);
    }
    fs::create_directories(playwright / ".links");
    catalogue.measuredFolders.push_back(playwright);

    const char* applicationCaches[] = {
        "Library/Application Support/Claude/Cache", "Library/Application Support/Claude/Code Cache",
        "Library/Application Support/Claude/GPUCache", "Library/Caches/Codex", "Library/Caches/com.openai.codex"};
    for (const char* folder : applicationCaches) {
        const fs::path cache = dustlark::PlatformFolders::location(home, folder);
        fillFolder(cache, applicationCacheFiles / 5, 100, sizes);
        catalogue.measuredFolders.push_back(cache);
    }

    for (const char* folder : {"Documents", "Development", ".ssh"}) fs::create_directories(home / folder);
    return catalogue;
}

// Nothing is in use; no application is open.
class NothingInUse : public dustlark::RunningProcessProvider {
public:
    bool isInUse(const fs::path&) const override { return false; }
};
class NoApplications : public dustlark::RunningApplicationList {
public:
    std::vector<dustlark::RunningApplication> runningApplications() const override { return {}; }
};

// The passes that read folders, in scan order, without the tool queries.
std::vector<CleanupCandidate> measuringPasses(const SystemScanner& scanner) {
    std::vector<CleanupCandidate> candidates;
    scanner.addKnownAppCaches(candidates);
    scanner.addAdobeCaches(candidates, false);
    scanner.addHomebrewCache(candidates);
    scanner.addNpxPackages(candidates);
    scanner.addPlaywrightBrowsers(candidates);
    scanner.addUpdaterCaches(candidates);
    scanner.addProtectedLocations(candidates);
    return candidates;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const fs::path home = makeScratchFolder("dustlark-scan-bench-");

    std::printf("building the home folder in %s …\n", home.c_str());
    const Catalogue catalogue = buildHome(home);
    syncFileSystem(home);

    std::vector<std::string> du = {"/usr/bin/du", "-s", "-B1"};
    for (const fs::path& folder : catalogue.measuredFolders) du.push_back(folder.native());

    const SystemScanner fixedScanner(
        dustlark::SafetyPolicy(home), std::make_shared<NothingInUse>(), [] { return std::chrono::system_clock::now(); },
        std::make_shared<NoApplications>());
    const SystemScanner liveScanner{dustlark::SafetyPolicy(home)};

    // Warm the caches with one untimed run of each.
    std::vector<CleanupCandidate> rows = measuringPasses(fixedScanner);
    const dustlark::ChildProcessResult warm = runTool(du);
    dustlark::ScanSnapshot snapshot = liveScanner.scan();

    std::vector<double> measuring, reference, fullScan, toolQueries, liveProcessChecks, fixedProcessChecks;
    for (int round = 0; round < repetitions; ++round) {
        measuring.push_back(timed([&] { rows = measuringPasses(fixedScanner); }));
        reference.push_back(timed([&] { runTool(du); }));
        fullScan.push_back(timed([&] { snapshot = liveScanner.scan(); }));
        toolQueries.push_back(timed([&] {
            std::vector<CleanupCandidate> candidates;
            liveScanner.addPackageManagerCaches(candidates);
            liveScanner.addDockerBuildCache(candidates);
        }));
        liveProcessChecks.push_back(timed([&] {
            std::vector<CleanupCandidate> candidates;
            liveScanner.addNpxPackages(candidates);
            liveScanner.addPlaywrightBrowsers(candidates);
        }));
        fixedProcessChecks.push_back(timed([&] {
            std::vector<CleanupCandidate> candidates;
            fixedScanner.addNpxPackages(candidates);
            fixedScanner.addPlaywrightBrowsers(candidates);
        }));
    }

    std::int64_t rowBytes = 0;
    int homebrewRows = 0;
    for (const CleanupCandidate& row : rows) {
        rowBytes += row.estimatedBytes.value_or(0);
        if (row.id == "homebrew-cache") {
            ++homebrewRows;
            std::printf("Homebrew row: %s\n", row.reason.c_str());
        }
    }
    std::printf("measuring passes: %zu rows, %lld bytes; du -s -B1 (folders included):\n%s", rows.size(),
                static_cast<long long>(rowBytes), warm.output.c_str());

    const double ownMedian = median(measuring);
    const double duMedian = median(reference);
    std::printf("\nmeasuring passes: %.1f ms   du -s -B1: %.1f ms   ratio %.2f   (median of %d)\n", ownMedian, duMedian,
                ownMedian / duMedian, repetitions);
    std::printf("full scan() with the real tools and the live process table: %.1f ms (%zu rows)\n", median(fullScan),
                snapshot.candidates.size());
    std::printf("  tool queries (npm, pnpm, pip, docker passes): %.1f ms\n", median(toolQueries));
    std::printf("  npx and Playwright passes: %.1f ms with the live process table, %.1f ms with fixed answers\n",
                median(liveProcessChecks), median(fixedProcessChecks));

    removeTree(home);
    return homebrewRows == 1 && rows.size() >= 5 + npxPackages + playwrightBrowsers ? 0 : 1;
}
