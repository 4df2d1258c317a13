// Helpers for the application model's tests: a file manager that records
// calls, open applications a test can change while the model works, waiting
// for a background sequence, and cache folders in a scratch home.
#pragma once

#include "app/model/app_model.h"
#include "tests/support/scratch_home.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dustlark::testing {

// Records what the model asks of the file manager instead of opening windows,
// and answers that it opened, or, with `opens` false, that nothing could.
class RecordingDesktopActions : public DesktopActions {
public:
    void revealFile(const std::filesystem::path& file, Finished finished) override {
        revealed.push_back(file);
        if (finished) finished(opens);
    }
    bool openFolder(const std::filesystem::path& folder) override {
        opened.push_back(folder);
        return opens;
    }

    bool opens = true;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> opened;
};

// The applications that count as open for every scan and engine run the
// model starts; a test may change them between runs.
class OpenApplications {
public:
    void set(std::vector<std::string> names);
    // Workers whose process checks find nothing in use and whose application
    // checks read this list as it stands when they are built.
    CleanupWorkers workers() const;

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> names;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A model for a scratch home: fixed process and application checks, a
// recording file manager.
struct ModelServices {
    OpenApplications applications;
    std::shared_ptr<RecordingDesktopActions> desktop = std::make_shared<RecordingDesktopActions>();

    AppModelServices services() const {
        AppModelServices services;
        services.workers = applications.workers();
        services.desktop = desktop;
        return services;
    }
};

// A scratch home and a model started in it.
struct ModelHome {
    ScratchHome home;
    ModelServices services;
    AppModel model{services.services()};
};

// Turns the event loop until the model is idle; false after the time-out.
[[nodiscard]] bool waitUntilIdle(const AppModel& model, int timeoutMilliseconds = 120'000);

// Scans and waits for the scan to end.
[[nodiscard]] bool scanAndWait(AppModel& model);
// Runs a dry run or a cleanup and waits for its sequence to end.
[[nodiscard]] bool runAndWait(AppModel& model, CleanupRun kind);

// Catalogue cache folders below the home folder that the tests furnish.
inline const std::filesystem::path claudeCache = "Library/Application Support/Claude/Cache";
inline const std::filesystem::path codexCache = "Library/Caches/Codex";
inline const std::filesystem::path cameraRawCache = "Library/Caches/Adobe Camera Raw 2";
inline const std::filesystem::path afterEffectsCache = "Library/Caches/Adobe/After Effects";

// The folder of a catalogue row given by its path below the home folder
// ("Library/Caches/Codex").
std::filesystem::path cacheFolder(const ScratchHome& home, const std::filesystem::path& relative);

// Fills a catalogue cache folder with files of the given sizes, named
// "file-0.bin", "file-1.bin", …; returns their locations.
std::vector<std::filesystem::path> fillCache(const ScratchHome& home, const std::filesystem::path& relative,
                                             const std::vector<std::size_t>& sizes);

// The row of the model's snapshot with that identifier, or null.
const CleanupCandidate* snapshotRow(const AppModel& model, const std::string& id);

// The files below a folder, sorted.
std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder);

}  // namespace dustlark::testing
