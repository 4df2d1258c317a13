// Quitting: a scan, a dry run and "Clean Now" before its deletion remove
// nothing, so a quit during them is ready at once and the work goes no
// further (such a cleanup deletes nothing); a quit during a deletion waits
// for its end, the status line says so until then, and a later start of the
// program calls it off.
// The work is held at the start of one of its runs by workers that wait
// while the test holds them, on real cache folders in a scratch home.
#include "app/model/app_model.h"

#include "tests/app/support/controlled_model_home.h"
#include "tests/app/support/model_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

const QString quitWaits = QStringLiteral("Dustlark will quit when the cleanup has finished.");
const QString cleaning = QStringLiteral("Cleaning selected verified-safe caches…");

struct QuitFixture : ControlledModelHome {
    // Scans and, for a cleanup, reviews a dry run first.
    [[nodiscard]] bool prepare(bool forCleanup) {
        if (!scanAndWait(model)) return false;
        return !forCleanup || (runAndWait(model, CleanupRun::dryRun) && model.canClean());
    }

    // Starts the work and holds it at the start of its run numbered `heldRun`
    // (1 for the first); false when that run does not come.
    [[nodiscard]] bool startHeld(const QString& work, int heldRun) {
        workers.hold(heldRun - 1);
        startedBefore = workers.started();
        if (work == "scan") model.scan();
        if (work == "dry run") model.runCleanup(CleanupRun::dryRun);
        if (work == "cleanup") model.runCleanup(CleanupRun::deleteFiles);
        return QTest::qWaitFor([this] { return workers.somethingWaits(); }, 60'000);
    }
    // A reviewed cleanup whose deletion is held: the fresh scan and the
    // verification pass.
    [[nodiscard]] bool holdDeletion() { return prepare(true) && startHeld("cleanup", 3); }

    int runsSinceStart() const { return workers.started() - startedBefore; }

    int startedBefore = 0;
};

}  // namespace

class AppModelQuitTest : public QObject {
    Q_OBJECT

private slots:
    void withNothingRunningTheQuitIsReadyAtOnce();
    void aQuitCutsOffWorkThatRemovesNothing_data();
    void aQuitCutsOffWorkThatRemovesNothing();
    void aQuitWaitsForADeletionUnderWay();
    void aLaterStartCallsOffAWaitingQuit();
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

void AppModelQuitTest::aQuitCutsOffWorkThatRemovesNothing_data() {
    QTest::addColumn<QString>("work");
    // The run of the work that the quit comes during, counted from 1.
    QTest::addColumn<int>("heldRun");
    QTest::newRow("scan") << "scan" << 1;
    QTest::newRow("dry run") << "dry run" << 1;
    QTest::newRow("cleanup's fresh scan") << "cleanup" << 1;
    QTest::newRow("cleanup's verification") << "cleanup" << 2;
}

void AppModelQuitTest::aQuitCutsOffWorkThatRemovesNothing() {
    QFETCH(QString, work);
    QFETCH(int, heldRun);
    QuitFixture fixture;
    AppModel& model = fixture.model;
    QVERIFY(fixture.prepare(work == "cleanup"));
    QVERIFY(fixture.startHeld(work, heldRun));
    QCOMPARE(fixture.runsSinceStart(), heldRun);
    const QString status = model.statusMessage();

    QSignalSpy ready(&model, &AppModel::readyToQuit);
    model.requestQuit();
    QCOMPARE(ready.size(), 1);
    QCOMPARE(model.statusMessage(), status);

    // Once the held run is let go, the work takes no further step: no
    // verification, no deletion, no rescan.
    fixture.workers.release();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(fixture.runsSinceStart(), heldRun);
    QCOMPARE(ready.size(), 1);
    QVERIFY(fixture.codexIntact());
    if (work == "cleanup") QVERIFY(!model.lastReport() || model.lastReport()->dryRun);
}

void AppModelQuitTest::aQuitWaitsForADeletionUnderWay() {
    QuitFixture fixture;
    AppModel& model = fixture.model;
    QVERIFY(fixture.holdDeletion());

    QSignalSpy ready(&model, &AppModel::readyToQuit);
    bool idleWhenReady = false;
    connect(&model, &AppModel::readyToQuit, this, [&] { idleWhenReady = !model.isWorking(); });
    model.requestQuit();
    QVERIFY(model.isWorking());
    QCOMPARE(ready.size(), 0);
    QCOMPARE(model.statusMessage(), quitWaits);
    // The window stays usable meanwhile; the status line keeps to the quit.
    model.toggleProtection("codex-cache", fixture.codex.front().native());
    QCOMPARE(model.statusMessage(), quitWaits);

    fixture.workers.release();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(ready.size(), 1);
    QVERIFY(idleWhenReady);
    QCOMPARE(model.statusMessage(), quitWaits);
    // No rescan follows the deletion, whose result no one would see.
    QCOMPARE(fixture.runsSinceStart(), 3);
    QVERIFY(model.lastReport() && !model.lastReport()->dryRun && model.lastReport()->succeeded());
    QVERIFY(fixture.codexGone());
}

void AppModelQuitTest::aLaterStartCallsOffAWaitingQuit() {
    QuitFixture fixture;
    AppModel& model = fixture.model;
    QVERIFY(fixture.holdDeletion());
    QSignalSpy ready(&model, &AppModel::readyToQuit);
    model.requestQuit();
    QCOMPARE(model.statusMessage(), quitWaits);

    model.cancelQuit();
    QCOMPARE(model.statusMessage(), cleaning);
    fixture.workers.release();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(ready.size(), 0);
    QCOMPARE(model.statusMessage(), QStringLiteral("Cleanup finished successfully."));
    // The cleanup ended as it would have without the quit: with a rescan.
    QCOMPARE(fixture.runsSinceStart(), 4);

    model.requestQuit();
    QCOMPARE(ready.size(), 1);
}

QTEST_MAIN(AppModelQuitTest)
#include "app_model_quit_test.moc"
