// Quitting: with nothing running the model is ready to quit at once; a quit
// asked for while a scan, a dry run or a cleanup runs waits for its end, the
// status line says so until then, and the work still ends as it would have,
// but for the rescan that follows a dry run or a cleanup.
// The work is held at its start by workers that wait while the test holds
// them, on real cache folders in a scratch home.
#include "app/model/app_model.h"

#include "tests/app/support/model_test_support.h"
#include "tests/support/fixed_application_list.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/stand_in_tools.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

namespace {

// Workers whose every scan and engine run waits at its start while the test
// holds them; no process uses a folder and no application is open.
class HeldWorkers {
public:
    HeldWorkers() = default;
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    // A test that fails while holding lets the work go, so the process ends.
    ~HeldWorkers() { release(); }

    void hold() {
        const std::lock_guard lock(state_->mutex);
        state_->held = true;
    }
    void release() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->held = false;
        }
        state_->changed.notify_all();
    }
    bool somethingWaits() const {
        const std::lock_guard lock(state_->mutex);
        return state_->waiting > 0;
    }
    // How many scans and engine runs have started.
    int started() const {
        const std::lock_guard lock(state_->mutex);
        return state_->started;
    }

    CleanupWorkers workers() const {
        return CleanupWorkers(
            [state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->started;
                ++state->waiting;
                state->changed.wait(lock, [&state] { return !state->held; });
                --state->waiting;
                return std::make_shared<const FixedProcessProvider>();
            },
            [] { return std::make_shared<const FixedApplicationList>(); });
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        int waiting = 0;
        int started = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct QuitFixture {
    QuitFixture() {
        installFailingStandInTools(home);
        codex = fillCache(home, codexCache, {4096, 8192});
    }

    AppModelServices services() const {
        AppModelServices services;
        services.workers = held.workers();
        services.desktop = std::make_shared<RecordingDesktopActions>();
        return services;
    }

    ScratchHome home;
    std::vector<fs::path> codex;
    HeldWorkers held;
    AppModel model{services()};
};

bool isThere(const fs::path& file) { return fs::exists(file); }

}  // namespace

class AppModelQuitTest : public QObject {
    Q_OBJECT

private slots:
    void withNothingRunningTheQuitIsReadyAtOnce();
    void aQuitWaitsForTheRunningWork_data();
    void aQuitWaitsForTheRunningWork();
};

void AppModelQuitTest::withNothingRunningTheQuitIsReadyAtOnce() {
    QuitFixture fixture;
    QVERIFY(scanAndWait(fixture.model));
    const QString status = fixture.model.statusMessage();
    QSignalSpy ready(&fixture.model, &AppModel::readyToQuit);

    fixture.model.requestQuit();
    QCOMPARE(ready.size(), 1);
    QCOMPARE(fixture.model.statusMessage(), status);
}

void AppModelQuitTest::aQuitWaitsForTheRunningWork_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("waiting");
    // Scans and engine runs the work takes; none is added for the window's
    // rescan after a dry run or a cleanup, whose result no one would see.
    QTest::addColumn<int>("runs");
    QTest::newRow("scan") << "scan"
                          << "Dustlark will quit when the scan has finished." << 1;
    QTest::newRow("dry run") << "dry run"
                             << "Dustlark will quit when the dry run has finished." << 1;
    // The fresh scan, the verification plan and the removal.
    QTest::newRow("cleanup") << "cleanup"
                             << "Dustlark will quit when the cleanup has finished." << 3;
}

void AppModelQuitTest::aQuitWaitsForTheRunningWork() {
    QFETCH(QString, work);
    QFETCH(QString, waiting);
    QFETCH(int, runs);
    QuitFixture fixture;
    AppModel& model = fixture.model;
    QVERIFY(scanAndWait(model));
    if (work == "cleanup") {
        QVERIFY(runAndWait(model, CleanupRun::dryRun));
        QVERIFY(model.canClean());
    }

    fixture.held.hold();
    const int startedBefore = fixture.held.started();
    if (work == "scan") model.scan();
    if (work == "dry run") model.runCleanup(CleanupRun::dryRun);
    if (work == "cleanup") model.runCleanup(CleanupRun::deleteFiles);
    QVERIFY(QTest::qWaitFor([&fixture] { return fixture.held.somethingWaits(); }, 60'000));

    QSignalSpy ready(&model, &AppModel::readyToQuit);
    bool idleWhenReady = false;
    connect(&model, &AppModel::readyToQuit, this, [&] { idleWhenReady = !model.isWorking(); });
    model.requestQuit();
    QVERIFY(model.isWorking());
    QCOMPARE(ready.size(), 0);
    QCOMPARE(model.statusMessage(), waiting);
    // The window stays usable meanwhile; the status line keeps to the quit.
    model.toggleProtection("codex-cache", fixture.codex.front().native());
    QCOMPARE(model.statusMessage(), waiting);

    fixture.held.release();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(ready.size(), 1);
    QVERIFY(idleWhenReady);
    QCOMPARE(model.statusMessage(), waiting);
    QCOMPARE(fixture.held.started() - startedBefore, runs);

    // The work ended as it would have without the quit.
    QVERIFY(model.snapshot());
    if (work == "scan") QVERIFY(!model.lastReport());
    if (work == "dry run") QVERIFY(model.lastReport() && model.lastReport()->dryRun && model.dryRunCandidateIDs());
    if (work == "cleanup") {
        QVERIFY(model.lastReport() && !model.lastReport()->dryRun && model.lastReport()->succeeded());
        QVERIFY(std::none_of(fixture.codex.begin(), fixture.codex.end(), isThere));
    } else {
        QVERIFY(std::all_of(fixture.codex.begin(), fixture.codex.end(), isThere));
    }
}

QTEST_MAIN(AppModelQuitTest)
#include "app_model_quit_test.moc"
