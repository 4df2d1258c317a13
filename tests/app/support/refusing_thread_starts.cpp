/*
 * Wraps the real thread start so that it fails on demand, keeping the refusal state behind one
 * mutex and sharing it with the starters handed out.
 */
#include "tests/app/support/refusing_thread_starts.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace dustlark::testing {

void RefusingThreadStarts::refuse(int passing) {
    const std::lock_guard lock(state_->mutex);
    state_->refusing = true;
    state_->passing = passing;
}

void RefusingThreadStarts::allow() {
    const std::lock_guard lock(state_->mutex);
    state_->refusing = false;
}

int RefusingThreadStarts::refused() const {
    const std::lock_guard lock(state_->mutex);
    return state_->refused;
}

WorkerThreadStarter RefusingThreadStarts::starter() const {
    return [state = state_](std::function<void()> work) {
        {
            const std::lock_guard lock(state->mutex);
            // `passing` counts down only while refusing. After refuse(2) it is tested as 2, 1 and
            // 0: two starts go through and the third throws.
            if (state->refusing && state->passing-- <= 0) {
                ++state->refused;
                throw std::system_error(EAGAIN, std::generic_category(), "thread");
            }
        }
        // The inner scope has released the mutex by now, so starting a thread does not hold up
        // refuse(), allow() or refused().
        WorkerThreads::start(std::move(work));
    };
}

}  // namespace dustlark::testing
