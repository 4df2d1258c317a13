// Quitting the window, by "Quit App" and by closing it: with nothing running,
// and after a scan that failed, the application ends at once; during a cleanup the window stays, says that
// Dustlark will quit when the cleanup has finished, still answers a second
// start of the real program, and the application ends once the cleanup's
// result is in. The application runs in this process's event loop as the
// program's own entry runs it, with its one-window claim.
//
// The cleanup is held in the middle: npm's cache is cleaned by a stand-in npm
// (the real one is not installed here) that waits for the test before it
// empties the cache, while the Codex cache before it is already gone.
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
    void afterAFailedScanTheWindowIsUsableAndEndsAtOnce_data();
    void afterAFailedScanTheWindowIsUsableAndEndsAtOnce();
    void duringACleanupTheWindowStaysUntilTheResult_data();
    void duringACleanupTheWindowStaysUntilTheResult();

private:
    static void roads();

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

void QuittingTest::afterAFailedScanTheWindowIsUsableAndEndsAtOnce_data() { roads(); }

// The scan fails in the workers the test controls, as a service that throws.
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

void QuittingTest::duringACleanupTheWindowStaysUntilTheResult_data() { roads(); }

void QuittingTest::duringACleanupTheWindowStaysUntilTheResult() {
    QFETCH(QString, road);
    WindowFixture fixture;
    SingleInstance instance;
    QVERIFY(instance.claim());
    connect(&instance, &SingleInstance::activationRequested, fixture.app.get(), &DustlarkApp::bringWindowForward);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);

    const std::vector<fs::path> codex = fillCache(fixture.home, codexCache, {4096, 8192});
    const std::vector<fs::path> npm = fillCache(fixture.home, ".npm/_cacache", {4096, 4096});
    const fs::path started = fixture.home.root() / "npm-clean-started";
    const fs::path mayFinish = fixture.home.root() / "npm-clean-may-finish";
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

    quitBy(road, *fixture.app);
    QVERIFY(fixture.app->window().isVisible());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Dustlark will quit when the cleanup has finished."));

    // A second start meanwhile finds this one and ends.
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(DUSTLARK_BUILT_BUNDLE "/Contents/MacOS/Dustlark"), {});
    QVERIFY(second.waitForStarted());
    // The answer comes through this process's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kBound);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(activations.size(), 1);
    QVERIFY(fixture.app->window().isVisible());
    QVERIFY(fixture.model().isWorking());

    // The cleanup goes on to its end; the window is there when its result is.
    std::optional<bool> visibleAtResult;
    connect(&fixture.model(), &AppModel::lastReportChanged, this, [&] {
        const OptionalMaintenanceReport& report = fixture.model().lastReport();
        if (report && !report->dryRun) visibleAtResult = fixture.app->window().isVisible();
    });
    const int status = runUntilQuit([&] { QVERIFY(fs::exists(fixture.home.writeText("npm-clean-may-finish", ""))); });
    QCOMPARE(status, 0);
    QCOMPARE(visibleAtResult, std::optional<bool>(true));
    QVERIFY(!fixture.model().isWorking());
    QVERIFY(fixture.model().lastReport()->succeeded());
    QVERIFY(std::none_of(npm.begin(), npm.end(), isThere));
}

QTEST_MAIN(QuittingTest)
#include "quitting_test.moc"
