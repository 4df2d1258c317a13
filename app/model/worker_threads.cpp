#include "app/model/worker_threads.h"

#include <atomic>
#include <thread>
#include <utility>

namespace dustlark {
namespace {

std::atomic<int>& runningCount() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

void WorkerThreads::start(std::function<void()> work) {
    // Counted before the start, so that a thread that already runs is never
    // missed; a start that throws takes its count back.
    ++runningCount();
    try {
        std::thread([work = std::move(work)]() mutable {
            // What the work throws is its own to report; a thread that ends
            // by an exception would end the process.
            try {
                work();
            } catch (...) {
            }
            work = nullptr;
            --runningCount();
        }).detach();
    } catch (...) {
        --runningCount();
        throw;
    }
}

int WorkerThreads::running() { return runningCount().load(); }

}  // namespace dustlark
