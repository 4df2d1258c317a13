// Workers whose every scan and engine run a test controls at its start: the
// test may hold the runs there until it lets them go, or have them throw
// there as a failing service would (memory exhausted, a thread that could
// not start, a file system error). No process uses a folder and no
// application is open.
#pragma once

#include "app/model/cleanup_workers.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace dustlark::testing {

class ControlledWorkers {
public:
    ControlledWorkers() = default;
    ControlledWorkers(const ControlledWorkers&) = delete;
    ControlledWorkers& operator=(const ControlledWorkers&) = delete;
    // A test that fails while holding lets the work go, so the process ends.
    ~ControlledWorkers() { release(); }

    // The runs that start from now on wait at their start, but for the next
    // `passing` ones.
    void hold(int passing = 0);
    void release();
    // The runs that start from now on throw `failure` (once let go, when
    // held), but for the next `passing` ones; a null `failure` ends that.
    void fail(std::exception_ptr failure, int passing = 0);

    // A run waits at its start.
    bool somethingWaits() const;
    // How many scans and engine runs have started.
    int started() const;

    CleanupWorkers workers() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        int holdPassing = 0;
        std::exception_ptr failure;
        int failurePassing = 0;
        int waiting = 0;
        int started = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace dustlark::testing
