// Work that throws (memory exhausted, a thread that could not start, a file
// system error, anything else) ends: the status line says which work failed
// and why, the model is no longer busy, so every command is available again
// and a quit is ready at once, and a quit that waited for a failing deletion
// is let through. The failures come from the workers' process check, a
// service every scan and engine run builds at its start.
#include "app/model/app_model.h"

#include "tests/app/support/controlled_model_home.h"
#include "tests/app/support/model_test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

constexpr int kBound = 60'000;

template <typename Failure>
std::exception_ptr failure(Failure thrown) {
    return std::make_exception_ptr(std::move(thrown));
}

}  // namespace

class AppModelFailureTest : public QObject {
    Q_OBJECT

private slots:
    void failedWorkEndsAndSaysWhy_data();
    void failedWorkEndsAndSaysWhy();
    void aQuitThatWaitsForAFailingDeletionIsLetThrough();
};

void AppModelFailureTest::failedWorkEndsAndSaysWhy_data() {
    QTest::addColumn<QString>("work");
    // The runs of the work that pass before the failing one.
    QTest::addColumn<int>("passing");
    QTest::addColumn<std::exception_ptr>("thrown");
    QTest::addColumn<QString>("status");
    QTest::newRow("scan, memory exhausted")
        << "scan" << 0 << failure(std::bad_alloc()) << "The scan failed: Cannot allocate memory.";
    QTest::newRow("dry run, a thread that could not start")
        << "dry run" << 0 << failure(std::system_error(EAGAIN, std::generic_category(), "thread"))
        << "The dry run failed: Resource temporarily unavailable.";
    QTest::newRow("the dry run's rescan, memory exhausted")
        << "dry run" << 1 << failure(std::bad_alloc()) << "The scan failed: Cannot allocate memory.";
    QTest::newRow("cleanup's fresh scan, a file system error")
        << "cleanup" << 0
        << failure(fs::filesystem_error("cannot open", "/nowhere", std::make_error_code(std::errc::permission_denied)))
        << "The cleanup failed: Permission denied.";
    QTest::newRow("cleanup's verification, a sentence")
        << "cleanup" << 1 << failure(std::runtime_error("The disk went away."))
        << "The cleanup failed: The disk went away.";
    QTest::newRow("cleanup's deletion, not a standard exception")
        << "cleanup" << 2 << failure(42) << "The cleanup failed: Unknown error.";
}

void AppModelFailureTest::failedWorkEndsAndSaysWhy() {
    QFETCH(QString, work);
    QFETCH(int, passing);
    QFETCH(std::exception_ptr, thrown);
    QFETCH(QString, status);
    ControlledModelHome fixture;
    AppModel& model = fixture.model;
    if (work != "scan") QVERIFY(scanAndWait(model));
    if (work == "cleanup") {
        QVERIFY(runAndWait(model, CleanupRun::dryRun));
        QVERIFY(model.canClean());
    }

    fixture.workers.fail(thrown, passing);
    if (work == "scan") model.scan();
    if (work == "dry run") model.runCleanup(CleanupRun::dryRun);
    if (work == "cleanup") model.runCleanup(CleanupRun::deleteFiles);
    QVERIFY(waitUntilIdle(model, kBound));
    QCOMPARE(model.statusMessage(), status);
    QVERIFY(fixture.codexIntact());

    // Usable again: a quit is ready at once, and a scan runs and ends.
    QSignalSpy ready(&model, &AppModel::readyToQuit);
    model.requestQuit();
    QCOMPARE(ready.size(), 1);
    fixture.workers.fail(nullptr);
    QVERIFY(scanAndWait(model));
    QVERIFY(model.statusMessage().startsWith(QStringLiteral("Scan updated at ")));
}

void AppModelFailureTest::aQuitThatWaitsForAFailingDeletionIsLetThrough() {
    ControlledModelHome fixture;
    AppModel& model = fixture.model;
    QVERIFY(scanAndWait(model));
    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    // The fresh scan and the verification pass; the deletion is held, and
    // throws once let go.
    fixture.workers.hold(2);
    fixture.workers.fail(failure(std::bad_alloc()), 2);
    model.runCleanup(CleanupRun::deleteFiles);
    QVERIFY(QTest::qWaitFor([&fixture] { return fixture.workers.somethingWaits(); }, kBound));
    QSignalSpy ready(&model, &AppModel::readyToQuit);
    model.requestQuit();
    QCOMPARE(ready.size(), 0);

    fixture.workers.release();
    QVERIFY(waitUntilIdle(model, kBound));
    QCOMPARE(ready.size(), 1);
    QVERIFY(fixture.codexIntact());
}

QTEST_MAIN(AppModelFailureTest)
#include "app_model_failure_test.moc"
