// A scratch home with a filled Codex cache and stand-in tools that fail, and
// a model started in it whose workers and thread starts the test controls.
#pragma once

#include "app/model/app_model.h"
#include "tests/app/support/controlled_workers.h"
#include "tests/app/support/refusing_thread_starts.h"
#include "tests/support/scratch_home.h"

#include <filesystem>
#include <vector>

namespace dustlark::testing {

struct ControlledModelHome {
    ControlledModelHome();

    AppModelServices services() const;
    // Every file of the Codex cache is still there.
    bool codexIntact() const;
    // No file of the Codex cache is left.
    bool codexGone() const;

    ScratchHome home;
    std::vector<std::filesystem::path> codex;
    ControlledWorkers workers;
    RefusingThreadStarts threadStarts;
    AppModel model{services()};
};

}  // namespace dustlark::testing
