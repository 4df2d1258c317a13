// A thread starter for the model that a test can make refuse to start
// threads, as the system does at the user's thread limit: a refused start
// throws std::system_error with EAGAIN and runs nothing. Until then it starts
// threads as the real starter does.
#pragma once

#include "app/model/worker_threads.h"

#include <memory>
#include <mutex>

namespace dustlark::testing {

class RefusingThreadStarts {
public:
    // The starts from now on are refused, but for the next `passing` ones.
    void refuse(int passing = 0);
    // Every start from now on starts its thread.
    void allow();
    // How many starts were refused.
    int refused() const;

    WorkerThreadStarter starter() const;

private:
    struct State {
        mutable std::mutex mutex;
        bool refusing = false;
        int passing = 0;
        int refused = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace dustlark::testing
