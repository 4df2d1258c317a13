#include "tests/support/spawned_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace dustlark::testing {

SpawnedProcess::SpawnedProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& workingFolder) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (workingFolder) posix_spawn_file_actions_addchdir_np(&actions, workingFolder->c_str());
    // The program leads a process group of its own, which stop() ends whole:
    // what a shell started and left behind would otherwise live on, holding
    // the test's output open (and ctest waits for that).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int error = ::posix_spawn(&id_, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        id_ = -1;
        throw std::system_error(error, std::generic_category(), "posix_spawn " + executable.string());
    }
    waitUntilArgumentsAreVisible(arguments);
}

// posix_spawn returns once the child has called exec, which can be a moment
// before the kernel shows the new argument list in /proc. Wait (boundedly)
// until it does, so that tests look at the program they started; a child
// that has already ended has nothing more to show.
void SpawnedProcess::waitUntilArgumentsAreVisible(const std::vector<std::string>& arguments) const {
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + '\0';
    const std::string folder = "/proc/" + std::to_string(id_);
    const auto readAll = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (readAll(folder + "/cmdline") == expected) return;
        const std::string stat = readAll(folder + "/stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SpawnedProcess::~SpawnedProcess() { stop(); }

void SpawnedProcess::stop(bool kill) {
    if (id_ <= 0) return;
    if (kill && ::kill(-id_, SIGKILL) != 0) ::kill(id_, SIGKILL);
    int status = 0;
    while (::waitpid(id_, &status, 0) < 0 && errno == EINTR) {
    }
    id_ = -1;
}

std::filesystem::path programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            std::error_code error;
            std::filesystem::path resolved = std::filesystem::canonical(candidate, error);
            if (!error) return resolved;
        }
    }
    return {};
}

}  // namespace dustlark::testing
