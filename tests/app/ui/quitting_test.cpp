// Quitting the window, by "Quit App" and by closing it: with nothing running,
// during a scan and after work that failed the application ends at once;
// during a deletion the window stays, says that Dustlark will quit when the
// cleanup has finished, and the application ends once the cleanup's result is
// in, unless a second start of the real program asks for the window meanwhile,
// which calls the quit off. The application runs in this process's event loop
// as the program's own entry runs it, with its one-window claim.
//
// The cleanup is held in the middle: npm's cache is cleaned by a stand-in npm
// (the real one is not installed here) that waits for the test before it
// empties the cache, while the Codex cache before it is already gone. The
// scan is held, or made to fail, by workers the test controls.
#include "app/ui/single_instance.h"
#include "tests/app/support/controlled_workers.h"
#include "tests/app/ui/window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <new>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kBound = 60'000;

// Runs the application's event loop, starting with `first`, until the
// application quits; 1 when it has not quit within the bound.
int runUntilQuit(const std::function<void()>& first) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
    watchdog.start(kBound);
    QTimer::singleShot(0, first);
    return QApplication::exec();
}

bool isThere(const fs::path& file) { return fs::exists(file); }

// A stand-in npm whose "cache clean" marks `started`, waits until
// `mayFinish` is there and then empties `cache`. Queries fail, so the scan
// looks for the cache in its default place. The wait also ends when the
// scratch home is gone, or after a minute, so a failing test still ends.
std::string heldNpm(const fs::path& started, const fs::path& mayFinish, const fs::path& cache) {
    QString script = QStringLiteral(R"(if [ "$1 $2" = 'cache clean' ]; then
  : > '@STARTED@'
  i=0
  while [ ! -e '@MAY_FINISH@' ] && [ -e '@STARTED@' ] && [ $i -lt 1200 ]; do
    sleep 0.05; i=$((i+1))
  done
  rm -rf '@CACHE@'/*
  exit 0
fi
exit 1
)");
    script.replace(QStringLiteral("@STARTED@"), QString::fromStdString(started.native()));
    script.replace(QStringLiteral("@MAY_FINISH@"), QString::fromStdString(mayFinish.native()));
    script.replace(QStringLiteral("@CACHE@"), QString::fromStdString(cache.native()));
    return script.toStdString();
}

// Starts the real program a second time, which finds this one (the answer
// comes through this process's event loop) and ends with status 0.
void startASecondTime() {
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(DUSTLARK_BUILT_BUNDLE "/Contents/MacOS/Dustlark"), {});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kBound);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
}

// The two ways to quit.
void quitBy(const QString& road, DustlarkApp& app) {
    if (road == "Quit App") {
        QTest::mouseClick(child<QPushButton>(app.contentView(), "quitButton"), Qt::LeftButton);
    } else {
        app.window().close();
    }
}

}  // namespace

class QuittingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void withNothingRunningTheApplicationEndsAtOnce_data();
    void withNothingRunningTheApplicationEndsAtOnce();
    void duringAScanTheApplicationEndsAtOnce_data();
    void duringAScanTheApplicationEndsAtOnce();
    void afterAFailedScanTheWindowIsUsableAndEndsAtOnce_data();
    void afterAFailedScanTheWindowIsUsableAndEndsAtOnce();
    void duringACleanupTheWindowStaysUntilTheResult_data();
    void duringACleanupTheWindowStaysUntilTheResult();
    void aSecondStartCallsOffAQuitThatWaits();

private:
    static void roads();
    // The application with a claim of the one window, in a scratch home where
    // a cleanup of the Codex cache and of npm's (by the held stand-in npm)
    // has begun; false when it could not be brought there.
    struct CleanupUnderWay;

    QTemporaryDir runtime_;
};

void QuittingTest::init() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void QuittingTest::roads() {
    QTest::addColumn<QString>("road");
    QTest::newRow("Quit App") << "Quit App";
    QTest::newRow("closing the window") << "closing the window";
}

void QuittingTest::withNothingRunningTheApplicationEndsAtOnce_data() { roads(); }

void QuittingTest::withNothingRunningTheApplicationEndsAtOnce() {
    QFETCH(QString, road);
    WindowFixture fixture;
    fixture.showWindow();
    QVERIFY(waitUntilIdle(fixture.model()));

    QCOMPARE(runUntilQuit([&] { quitBy(road, *fixture.app); }), 0);
}

void QuittingTest::duringAScanTheApplicationEndsAtOnce_data() { roads(); }

void QuittingTest::duringAScanTheApplicationEndsAtOnce() {
    QFETCH(QString, road);
    ControlledWorkers workers;
    WindowFixture fixture([&workers](AppModelServices& services) { services.workers = workers.workers(); });
    workers.hold();
    fixture.showWindow();
    QVERIFY(QTest::qWaitFor([&] { return workers.somethingWaits(); }, kBound));
    QVERIFY(fixture.model().isWorking());

    QCOMPARE(runUntilQuit([&] { quitBy(road, *fixture.app); }), 0);
    // The scan ends before its model goes.
    workers.release();
    QVERIFY(waitUntilIdle(fixture.model(), kBound));
}

void QuittingTest::afterAFailedScanTheWindowIsUsableAndEndsAtOnce_data() { roads(); }

void QuittingTest::afterAFailedScanTheWindowIsUsableAndEndsAtOnce() {
    QFETCH(QString, road);
    ControlledWorkers workers;
    WindowFixture fixture([&workers](AppModelServices& services) { services.workers = workers.workers(); });
    workers.fail(std::make_exception_ptr(std::bad_alloc()));
    fixture.showWindow();
    QVERIFY(waitUntilIdle(fixture.model(), kBound));
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("The scan failed: Cannot allocate memory."));
    QVERIFY(fixture.app->scanAction()->isEnabled());

    QCOMPARE(runUntilQuit([&] { quitBy(road, *fixture.app); }), 0);
}

struct QuittingTest::CleanupUnderWay {
    CleanupUnderWay() {
        QVERIFY(instance.claim());
        connect(&instance, &SingleInstance::activationRequested, fixture.app.get(), &DustlarkApp::bringWindowForward);
        codex = fillCache(fixture.home, codexCache, {4096, 8192});
        npm = fillCache(fixture.home, ".npm/_cacache", {4096, 4096});
        installStandInTool(fixture.home, "npm", heldNpm(started, mayFinish, fixture.home.path(".npm/_cacache")));

        fixture.showWindow();
        QVERIFY(waitUntilIdle(fixture.model()));
        QVERIFY(fixture.model().selectedIDs() == (CandidateIDSet{"codex-cache", "npm-cache"}));
        QTest::mouseClick(child<QPushButton>(fixture.view(), "dryRunButton"), Qt::LeftButton);
        QVERIFY(waitUntilIdle(fixture.model()));
        auto* clean = child<QPushButton>(fixture.view(), "cleanButton");
        QVERIFY(clean->isEnabled());
        MessageBox::setNextAnswer(MessageBox::Answer::confirmed);
        QTest::mouseClick(clean, Qt::LeftButton);

        // The deletion has begun: the Codex cache is gone, npm's is being cleaned.
        QVERIFY(QTest::qWaitFor([&] { return isThere(started); }, kBound));
        QVERIFY(std::none_of(codex.begin(), codex.end(), isThere));
        QVERIFY(fixture.model().isWorking());
        ready = true;
    }

    void letTheCleanupFinish() const { fixture.home.writeText("npm-clean-may-finish", ""); }

    WindowFixture fixture;
    SingleInstance instance;
    std::vector<fs::path> codex;
    std::vector<fs::path> npm;
    const fs::path started = fixture.home.root() / "npm-clean-started";
    const fs::path mayFinish = fixture.home.root() / "npm-clean-may-finish";
    bool ready = false;
};

void QuittingTest::duringACleanupTheWindowStaysUntilTheResult_data() { roads(); }

void QuittingTest::duringACleanupTheWindowStaysUntilTheResult() {
    QFETCH(QString, road);
    CleanupUnderWay cleanup;
    QVERIFY(cleanup.ready);
    WindowFixture& fixture = cleanup.fixture;

    quitBy(road, *fixture.app);
    QVERIFY(fixture.app->window().isVisible());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Dustlark will quit when the cleanup has finished."));

    // The cleanup goes on to its end; the window is there when its result is.
    std::optional<bool> visibleAtResult;
    connect(&fixture.model(), &AppModel::lastReportChanged, this, [&] {
        const OptionalMaintenanceReport& report = fixture.model().lastReport();
        if (report && !report->dryRun) visibleAtResult = fixture.app->window().isVisible();
    });
    QCOMPARE(runUntilQuit([&] { cleanup.letTheCleanupFinish(); }), 0);
    QCOMPARE(visibleAtResult, std::optional<bool>(true));
    QVERIFY(!fixture.model().isWorking());
    QVERIFY(fixture.model().lastReport()->succeeded());
    QVERIFY(std::none_of(cleanup.npm.begin(), cleanup.npm.end(), isThere));
}

void QuittingTest::aSecondStartCallsOffAQuitThatWaits() {
    CleanupUnderWay cleanup;
    QVERIFY(cleanup.ready);
    WindowFixture& fixture = cleanup.fixture;
    QSignalSpy activations(&cleanup.instance, &SingleInstance::activationRequested);
    QSignalSpy ready(&fixture.model(), &AppModel::readyToQuit);
    quitBy("closing the window", *fixture.app);
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Dustlark will quit when the cleanup has finished."));

    startASecondTime();
    QTRY_COMPARE(activations.size(), 1);
    QVERIFY(fixture.app->window().isVisible());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Cleaning selected verified-safe caches…"));

    // The cleanup ends with its result and the window stays.
    cleanup.letTheCleanupFinish();
    QVERIFY(waitUntilIdle(fixture.model(), kBound));
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Cleanup finished successfully."));
    QCOMPARE(ready.size(), 0);
    QVERIFY(fixture.app->window().isVisible());
    QVERIFY(std::none_of(cleanup.npm.begin(), cleanup.npm.end(), isThere));
}

QTEST_MAIN(QuittingTest)
#include "quitting_test.moc"
