/*
 * Drives the application model through scans and cleanups, and lays out and lists the cache files
 * it works on. scanAndWait() and runAndWait() start background work, then hand over to
 * waitUntilIdle(), which turns the event loop until the model reports no work. The worker
 * factories share one mutex-guarded list of names with OpenApplications, so a set() between runs
 * reaches the checks built afterwards.
 */
#include "tests/app/support/model_test_support.h"

#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"

#include <QTest>

#include <algorithm>
#include <system_error>

namespace dustlark::testing {
namespace fs = std::filesystem;

void OpenApplications::set(std::vector<std::string> names) {
    const std::lock_guard lock(state_->mutex);
    state_->names = std::move(names);
}

CleanupWorkers OpenApplications::workers() const {
    // Both closures do without `this`: the second holds the shared state itself, so it stays valid
    // after the OpenApplications object is gone.
    return CleanupWorkers([] { return std::make_shared<const FixedProcessProvider>(); },
                          [state = state_]() -> std::shared_ptr<const RunningApplicationList> {
                              // Held until the list is built, so a concurrent set() cannot replace
                              // the vector halfway through.
                              const std::lock_guard lock(state->mutex);
                              return std::make_shared<FixedApplicationList>(FixedApplicationList::named(state->names));
                          });
}

bool waitUntilIdle(const AppModel& model, int timeoutMilliseconds) {
    return QTest::qWaitFor([&model] { return !model.isWorking(); }, timeoutMilliseconds);
}

bool scanAndWait(AppModel& model) {
    // isWorking() must already be true when scan() returns, or the wait below would end at once.
    model.scan();
    return waitUntilIdle(model);
}

bool runAndWait(AppModel& model, CleanupRun kind) {
    model.runCleanup(kind);
    return waitUntilIdle(model);
}

fs::path cacheFolder(const ScratchHome& home, const fs::path& relative) { return home.path(relative); }

std::vector<fs::path> fillCache(const ScratchHome& home, const fs::path& relative,
                                const std::vector<std::size_t>& sizes) {
    const fs::path folder = cacheFolder(home, relative);
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const fs::path file = folder / ("file-" + std::to_string(i) + ".bin");
        // makeFile() gets a path relative to the home, so "file-0.bin" for Codex goes in as
        // "Library/Caches/Codex/file-0.bin".
        home.makeFile(fs::relative(file, home.root()), sizes[i]);
        files.push_back(file);
    }
    return files;
}

// The pointer leads into the snapshot's own candidates, so it is good only while that snapshot
// lives.
const CleanupCandidate* snapshotRow(const AppModel& model, const std::string& id) {
    if (!model.snapshot()) return nullptr;
    for (const CleanupCandidate& candidate : model.snapshot()->candidates) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // A missing folder sets `error` and gives an empty list instead of an exception; a failed step
    // ends the walk with the files found so far.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes two listings comparable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace dustlark::testing
