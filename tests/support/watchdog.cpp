/*
 * Runs the work on the caller's thread while a second thread waits on a condition variable for it
 * to finish or for the limit to pass.
 */
#include "tests/support/watchdog.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dustlark::testing {

bool endsWithin(std::chrono::seconds limit, const std::function<void()>& work, const std::function<void()>& rescue) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock guard(mutex);
        if (ended.wait_for(guard, limit, [&] { return done; })) return;
        rescued = true;
        guard.unlock();
        rescue();
    });
    const auto finish = [&] {
        {
            const std::lock_guard guard(mutex);
            done = true;
        }
        ended.notify_all();
        watchdog.join();
    };
    try {
        work();
    } catch (...) {
        // Destroying a joinable std::thread terminates the program, so the watchdog is joined
        // before the exception travels on.
        finish();
        throw;
    }
    finish();
    return !rescued;
}

}  // namespace dustlark::testing
