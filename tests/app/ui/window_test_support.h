// Helpers for the window's tests: the whole application over a scratch home
// (stand-in tools that fail, fixed process and application checks, a
// recording file manager and service manager), finding widgets by object
// name, and candidates, reports and entries made up for the cases where the
// numbers matter.
#pragma once

#include "app/model/registration/agent_service_manager.h"
#include "app/ui/dustlark_app.h"
#include "tests/app/support/model_test_support.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stand_in_tools.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dustlark::testing {

// Answers every status question with one value and records what it was asked.
class StandInServiceManager : public AgentServiceManager {
public:
    AgentServiceStatus status(const ApplicationBundle&, const std::string&) override { return reported; }
    void registerService(const ApplicationBundle&, const std::string&) override { ++registrations; }
    void unregisterService(const ApplicationBundle&, const std::string&) override {}
    void openApprovalSettings() override { ++approvalSettingsOpened; }

    AgentServiceStatus reported = AgentServiceStatus::notRegistered;
    int registrations = 0;
    int approvalSettingsOpened = 0;
};

// The application over a fresh scratch home. The window is not shown, so no
// scan starts until a test asks for one.
struct WindowFixture {
    // `adjust` may change the model's services before the application starts.
    explicit WindowFixture(const std::function<void(AppModelServices&)>& adjust = {}) {
        installFailingStandInTools(home);
        AgentServiceManager::setCurrentForTesting(serviceManager);
        AppModelServices modelServices = services.services();
        if (adjust) adjust(modelServices);
        app = std::make_unique<DustlarkApp>(std::move(modelServices));
    }

    // Shows the window (which scans when there is no snapshot yet) and waits
    // until it is on screen, so that clicks land where a user's would.
    void showWindow() const {
        app->window().resize(1000, 800);
        app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }

    AppModel& model() const { return app->model(); }
    ContentView& view() const { return app->contentView(); }

    ScratchHome home;
    ModelServices services;
    std::shared_ptr<StandInServiceManager> serviceManager = std::make_shared<StandInServiceManager>();
    std::unique_ptr<DustlarkApp> app;
};

// The widget of that type and object name below `root`; fails the test when
// there is none.
template <typename Widget>
Widget* child(const QObject& root, const QString& name) {
    auto* found = root.findChild<Widget*>(name);
    if (found == nullptr) QTest::qFail(qPrintable(QStringLiteral("no widget named ") + name), __FILE__, __LINE__);
    return found;
}

// A button's or label's text as shown, without the accelerator marker.
inline QString shownText(const QAbstractButton* button) { return QString(button->text()).remove(QLatin1Char('&')); }

inline CleanupCandidate candidate(const std::string& id, SafetyLevel safety, std::optional<std::int64_t> bytes,
                                  std::optional<std::string> blockedReason = std::nullopt,
                                  CleanupAction action = CleanupAction::removeDirectory("/nowhere")) {
    return CleanupCandidate{id,     id + " name",   "Developer tools",
                            safety, id + " reason", "/nowhere/" + id,
                            bytes,  std::nullopt,   action,
                            true,   std::nullopt,   std::move(blockedReason)};
}

inline ScanSnapshot snapshotOf(std::vector<CleanupCandidate> candidates, std::optional<std::int64_t> freeBytes = {},
                               std::optional<int> usedPercent = {}) {
    return ScanSnapshot{std::chrono::system_clock::now(), std::move(candidates), freeBytes, usedPercent};
}

struct EntryShape {
    std::string candidateID{};
    MaintenanceEntryStatus status = MaintenanceEntryStatus::planned;
    std::optional<std::int64_t> estimate{};
    std::optional<std::int64_t> fileCount{};
    std::vector<MaintenanceDetail> details{};
    bool detailsTruncated = false;
    bool supportsItemExclusions = true;
    std::int64_t reclaimedBytes = 0;
    std::vector<std::string> protectedPaths{};
};

inline MaintenanceEntry entryOf(EntryShape shape) {
    return MaintenanceEntry(shape.candidateID, shape.candidateID + " name", shape.status,
                            shape.candidateID + " message", shape.reclaimedBytes, "/nowhere/" + shape.candidateID,
                            "Delete the cache files.", shape.estimate, shape.fileCount, std::move(shape.details),
                            shape.detailsTruncated, shape.supportsItemExclusions, std::move(shape.protectedPaths));
}

inline MaintenanceReport reportOf(bool dryRun, std::vector<MaintenanceEntry> entries) {
    const Date now = std::chrono::system_clock::now();
    return MaintenanceReport{now, now, dryRun, std::move(entries), 0};
}

inline MaintenanceDetail file(const std::string& path, std::int64_t bytes) { return {path, bytes, std::nullopt}; }

}  // namespace dustlark::testing
