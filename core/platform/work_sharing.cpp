/*
 * Runs indexed work on the caller and some helper threads, which draw indexes from one shared
 * counter, so a slow index does not hold up the others.
 */
#include "core/platform/work_sharing.h"

#include "core/platform/parallel_folder_walk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dustlark::WorkSharing {

void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto takeTurns = [&] {
        for (std::size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
            try {
                work(index);
            } catch (...) {
                // A failure does not stop the remaining indexes; the first one caught is kept and
                // later ones are dropped.
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };

    // The caller is one of the workers: 8 workers and 3 indexes give 2 helpers. Zero indexes
    // subtract nothing, as the unsigned value would wrap.
    const std::size_t helpers = std::min<std::size_t>(FolderWalkWorkers::count(), count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        try {
            threads.emplace_back(takeTurns);
        } catch (const std::system_error&) {
            break;  // fewer helpers; the caller takes the rest
        }
    }
    takeTurns();
    // Joining must come before `failure` is read without the lock and before the locals that the
    // threads use go away.
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace dustlark::WorkSharing
