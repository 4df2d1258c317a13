/*
 * Turns the building of the process check into a gate: each call counts the run, may wait for
 * release(), may throw, and otherwise returns a fixed provider. The workers share the state with
 * this object, so the mutex guards every access from either side.
 */
#include "tests/app/support/controlled_workers.h"

#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"

#include <utility>

namespace dustlark::testing {

void ControlledWorkers::hold(int passing) {
    const std::lock_guard lock(state_->mutex);
    state_->held = true;
    state_->holdPassing = passing;
}

void ControlledWorkers::release() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->held = false;
    }
    state_->changed.notify_all();
}

void ControlledWorkers::fail(std::exception_ptr failure, int passing) {
    const std::lock_guard lock(state_->mutex);
    state_->failure = std::move(failure);
    state_->failurePassing = passing;
}

bool ControlledWorkers::somethingWaits() const {
    const std::lock_guard lock(state_->mutex);
    return state_->waiting > 0;
}

int ControlledWorkers::started() const {
    const std::lock_guard lock(state_->mutex);
    return state_->started;
}

CleanupWorkers ControlledWorkers::workers() const {
    // Every scan and engine run builds its process check once, at its start.
    return CleanupWorkers(
        [state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->started;
            // After hold(2) the first two runs find 2 and 1 and pass, and the third finds 0 and
            // waits. Without a hold nothing is counted down.
            if (state->held && state->holdPassing-- <= 0) {
                ++state->waiting;
                state->changed.wait(lock, [&state] { return !state->held; });
                --state->waiting;
            }
            // Read after the wait, so a failure set while the run was held still applies to it.
            if (state->failure && state->failurePassing-- <= 0) std::rethrow_exception(state->failure);
            return std::make_shared<const FixedProcessProvider>();
        },
        [] { return std::make_shared<const FixedApplicationList>(); });
}

}  // namespace dustlark::testing
