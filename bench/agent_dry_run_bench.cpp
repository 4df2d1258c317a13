// Times `DustlarkAgent --dry-run` end to end on a generated home folder against
// `du -s -B1` of the folders the agent measures and plans, in one run, and
// reports the ratio. The home folder holds the given number of files (by
// default 300,000 and 100,000), ten to a folder:
//
//   - Claude and Codex caches: 40 %;
//   - the Homebrew download cache: 15 %, half of it older than 30 days;
//   - 150 npx installs, half of them unused for 60 days: 15 %;
//   - 10 Playwright browsers: 10 %;
//   - the npm cache: 12 %; the pip cache: 8 %.
//
// The agent runs with the real tools of this machine (npm, python3 and, where
// present, pnpm and docker) and the live process table, its walks on the
// automatic number of threads and on one; the three runs of a round go in
// turn, a different one first each round. Medians over the rounds; then one
// more run, watched for the agent's own peak resident size.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSTLARK_BUILD_TESTS=OFF
//   cmake --build build/release && build/release/bench/agent_dry_run_bench [rounds] [files …]
// Each home folder is built under $TMPDIR (else /tmp) and removed afterwards.
#include "bench/support/bench_timing.h"
#include "bench/support/bench_tree.h"
#include "core/platform/command_environment.h"
#include "core/platform/platform_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef DUSTLARK_AGENT_PATH
#error "DUSTLARK_AGENT_PATH names the agent program to time"
#endif

namespace {

namespace fs = std::filesystem;
using namespace dustlark::bench;

constexpr int npxInstalls = 150;
constexpr int playwrightBrowsers = 10;

struct Home {
    fs::path root;
    std::vector<fs::path> catalogueFolders;
};

Home buildHome(int files) {
    Home home{makeScratchFolder("dustlark-agent-bench-"), {}};
    const fs::path& root = home.root;
    FileSizes sizes(FileSizes::Spread::upTo16KiB);
    const auto days = [](int count) { return std::chrono::hours(24 * count); };
    const auto share = [files](int percent) { return files / 100 * percent; };
    const auto place = [&root](const char* relative) { return dustlark::PlatformFolders::location(root, relative); };

    const char* applicationCaches[] = {
        "Library/Application Support/Claude/Cache", "Library/Application Support/Claude/Code Cache",
        "Library/Application Support/Claude/GPUCache", "Library/Caches/Codex", "Library/Caches/com.openai.codex"};
    for (const char* folder : applicationCaches) {
        fillFolder(place(folder), share(40) / 5, filesPerFolder, sizes);
        home.catalogueFolders.push_back(place(folder));
    }

    fillFolder(place("Library/Caches/Homebrew"), share(15), filesPerFolder, sizes, days(45));
    home.catalogueFolders.push_back(place("Library/Caches/Homebrew"));

    const fs::path npx = place(".npm/_npx");
    for (int index = 0; index < npxInstalls; ++index) {
        buildNpxInstall(npx, index, share(15) / npxInstalls, filesPerFolder, sizes, index % 2 == 0);
    }
    home.catalogueFolders.push_back(npx);

    const fs::path playwright = place("Library/Caches/ms-playwright");
    const char* families[] = {"chromium", "firefox", "webkit", "chromium_headless_shell", "ffmpeg"};
    for (int index = 0; index < playwrightBrowsers; ++index) {
        const fs::path browser = playwright / (std::string(families[index % 5]) + "-" + std::to_string(1100 + index));
        fillFolder(browser, share(10) / playwrightBrowsers, filesPerFolder, sizes);
        writeFile(browser / "INSTALLATION_COMPLETE", 0);
    }
    fs::create_directories(playwright / ".links");
    home.catalogueFolders.push_back(playwright);

    fillFolder(place(".npm/_cacache"), share(12), filesPerFolder, sizes);
    home.catalogueFolders.push_back(place(".npm/_cacache"));
    fillFolder(place("Library/Caches/pip/http-v2"), share(8), filesPerFolder, sizes);
    home.catalogueFolders.push_back(place("Library/Caches/pip"));

    for (const char* folder : {"Documents", "Development", ".ssh"}) fs::create_directories(root / folder);
    return home;
}

struct Run {
    double milliseconds;
    // The program's own peak resident size (VmHWM, read until it exits), or
    // -1; the tools it starts are not counted.
    long peakKiB;
    int status;
};

// Runs `program` with `arguments` and `environment`, output discarded, and
// waits for it: wall time, peak resident size and exit status.
Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, bool samplePeak = false) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "%s could not start\n", program.c_str());
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    long peak = -1;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, samplePeak ? WNOHANG : 0);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) std::exit(2);
        if (ended == 0) {
            peak = std::max(peak, peakResidentKiB(std::to_string(child)));
            ::usleep(2000);
        }
    }
    return {milliseconds(Clock::now() - start), peak, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// This process's environment with HOME set to `home`, the base-folder
// variables dropped (so that every folder lies below `home`) and, when given,
// the number of walking threads fixed.
std::vector<std::string> environmentFor(const fs::path& home, const char* workers) {
    std::vector<std::string> environment;
    for (const auto& [name, value] : dustlark::CommandEnvironment::currentProcessEnvironment()) {
        if (name == "HOME" || name.starts_with("XDG_") || name == "DUSTLARK_WALK_WORKERS") continue;
        environment.push_back(name + "=" + value);
    }
    environment.push_back("HOME=" + home.native());
    if (workers != nullptr) environment.push_back(std::string("DUSTLARK_WALK_WORKERS=") + workers);
    return environment;
}

bool measure(int files, int rounds) {
    std::printf("building %d files in %d folders …\n", files, files / filesPerFolder);
    const Home home = buildHome(files);
    syncFileSystem(home.root);

    const std::string agent = DUSTLARK_AGENT_PATH;
    const std::vector<std::string> automatic = environmentFor(home.root, nullptr);
    const std::vector<std::string> single = environmentFor(home.root, "1");
    std::vector<std::string> du = {"-s", "-B1"};
    for (const fs::path& folder : home.catalogueFolders) du.push_back(folder.native());
    const std::vector<std::string> duEnvironment = environmentFor(home.root, nullptr);

    // Warm the caches once.
    bool sound = runProgram(agent, {"--dry-run"}, automatic).status == 0;
    runProgram("/usr/bin/du", du, duEnvironment);

    std::vector<double> ours, oneWorker, reference, ratios, oneWorkerRatios;
    for (int round = 0; round < rounds; ++round) {
        Run runs[3] = {};
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
                case 0: runs[0] = runProgram(agent, {"--dry-run"}, automatic); break;
                case 1: runs[1] = runProgram(agent, {"--dry-run"}, single); break;
                default: runs[2] = runProgram("/usr/bin/du", du, duEnvironment); break;
            }
        }
        sound = sound && runs[0].status == 0 && runs[1].status == 0 && runs[2].status == 0;
        ours.push_back(runs[0].milliseconds);
        oneWorker.push_back(runs[1].milliseconds);
        reference.push_back(runs[2].milliseconds);
        ratios.push_back(runs[0].milliseconds / runs[2].milliseconds);
        oneWorkerRatios.push_back(runs[1].milliseconds / runs[2].milliseconds);
    }
    std::printf("%d files: DustlarkAgent --dry-run %.0f ms, one walking thread %.0f ms; du -s -B1 %.0f ms\n", files,
                median(ours), median(oneWorker), median(reference));
    std::printf("%d files: ratio %.2f (one walking thread %.2f), medians of %d rounds\n", files, median(ratios),
                median(oneWorkerRatios), rounds);
    // A further, untimed run, watched for its peak resident size.
    const long peakKiB = runProgram(agent, {"--dry-run"}, automatic, true).peakKiB;
    std::printf("%d files: the agent's own peak resident size %ld KiB (tools not counted)\n", files, peakKiB);
    removeTree(home.root);
    return sound;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int index = 2; index < argc; ++index) sizes.push_back(std::max(1000, std::atoi(argv[index])));
    if (sizes.empty()) sizes = {300'000, 100'000};
    bool sound = true;
    for (const int files : sizes) sound = measure(files, rounds) && sound;
    return sound ? 0 : 1;
}
