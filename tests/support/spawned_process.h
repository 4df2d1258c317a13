// A real child process for tests: started with posix_spawn in a given working
// folder, killed and reaped when the object goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dustlark::testing {

class SpawnedProcess {
public:
    // Runs `executable` (an absolute path) with `arguments` (argument 0
    // first), in `workingFolder` when given. Throws when it cannot start.
    SpawnedProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   const std::optional<std::filesystem::path>& workingFolder = std::nullopt);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t id() const { return id_; }
    // Waits for the process to end (after killing it and everything in its
    // process group unless `kill` is false).
    void stop(bool kill = true);

private:
    void waitUntilArgumentsAreVisible(const std::vector<std::string>& arguments) const;

    pid_t id_ = -1;
};

// The absolute path of a program found on $PATH, resolved; empty when absent.
std::filesystem::path programOnPath(const std::string& name);

}  // namespace dustlark::testing
