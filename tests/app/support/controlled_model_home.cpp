/*
 * Prepares the scratch home, wires the controlled workers and thread starts into the model's
 * services, and checks the cache files recorded at the start.
 */
#include "tests/app/support/controlled_model_home.h"

#include "tests/app/support/model_test_support.h"
#include "tests/support/stand_in_tools.h"

#include <algorithm>
#include <memory>

namespace dustlark::testing {
namespace fs = std::filesystem;

namespace {

bool isThere(const fs::path& file) { return fs::exists(file); }

}  // namespace

// The members are built before this body runs, so `model` already exists when the tools are
// installed and the cache is filled.
ControlledModelHome::ControlledModelHome() {
    installFailingStandInTools(home);
    codex = fillCache(home, codexCache, {4096, 8192});
}

AppModelServices ControlledModelHome::services() const {
    AppModelServices services;
    services.workers = workers.workers();
    services.desktop = std::make_shared<RecordingDesktopActions>();
    services.startThread = threadStarts.starter();
    return services;
}

// When only some files are left, both this and codexGone() are false.
bool ControlledModelHome::codexIntact() const { return std::all_of(codex.begin(), codex.end(), isThere); }

bool ControlledModelHome::codexGone() const { return std::none_of(codex.begin(), codex.end(), isThere); }

}  // namespace dustlark::testing
