// How background work gets a thread: each piece of work starts a thread of
// its own, which ends with the work. Starting a thread can fail (the user's
// limit on processes and threads, no memory for the thread's stack); then
// the work never runs and the start says so by throwing, so that the caller
// ends what it started instead of waiting for a result that never comes. A
// shared thread pool does not say so: it queues the work behind a thread
// that never started and only prints a warning.
#pragma once

#include <functional>

namespace dustlark {

// Starts `work` on a thread of its own, or throws. A starter that cannot
// start the thread throws std::system_error with the system's cause
// (EAGAIN: "Resource temporarily unavailable") and drops `work` unrun.
using WorkerThreadStarter = std::function<void(std::function<void()> work)>;

class WorkerThreads {
public:
    // The real starter: a new detached thread for `work`. It counts as
    // running until `work` has returned.
    static void start(std::function<void()> work);

    // How many threads that start() started have not finished their work:
    // the process ends without waiting for them when it is more than zero.
    static int running();
};

}  // namespace dustlark
