// A process that holds a file's exclusive advisory lock (flock) and never
// lets go by itself, as a stopped program or any process of the user may: a
// forked child that opens the file (creating it when missing, as the flock
// command does), takes the lock and sleeps until it is killed.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace dustlark::testing {

class LockHoldingProcess {
public:
    // Returns once the child holds the lock; throws when it could not take it.
    explicit LockHoldingProcess(const std::filesystem::path& file);
    ~LockHoldingProcess();
    LockHoldingProcess(const LockHoldingProcess&) = delete;
    LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;

    // Kills the child, which lets go of the lock; nothing when it has gone
    // already.
    void stop();

private:
    pid_t id_ = -1;
};

}  // namespace dustlark::testing
