// Work that throws (memory exhausted, a thread that could not start, a file
// system error, anything else) or whose thread the system refuses to start
// ends: the status line says which work failed and why, the model is no
// longer busy, so every command is available again and a quit is ready at
// once, and a quit that waited for a failing deletion is let through. The
// thrown failures come from the workers' process check, a service every scan
// and engine run builds at its start; the refused threads from the model's
// thread starter.
#include "app/model/app_model.h"

#include "tests/app/support/controlled_model_home.h"
#include "tests/app/support/model_test_support.h"
#include "tests/support/forked_child.h"
#include "tests/support/system_call_filter.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <new>
#include <sched.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <system_error>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

constexpr int kBound = 60'000;

// Starts the work named as in the tables below, after what it needs: a scan,
// and for a cleanup the dry run it carries out.
[[nodiscard]] bool prepare(ControlledModelHome& fixture, const QString& work) {
    AppModel& model = fixture.model;
    if (work != "scan" && !scanAndWait(model)) return false;
    if (work == "cleanup" && (!runAndWait(model, CleanupRun::dryRun) || !model.canClean())) return false;
    return true;
}

void start(AppModel& model, const QString& work) {
    if (work == "scan") model.scan();
    if (work == "dry run") model.runCleanup(CleanupRun::dryRun);
    if (work == "cleanup") model.runCleanup(CleanupRun::deleteFiles);
}

// From now on no new thread starts in this process, as at the user's limit
// on processes and threads: the system call that makes one fails with
// EAGAIN (the one of newer kernels is "not there", so that the C library
// makes its thread the older way). Processes still start.
bool refuseNewThreads() {
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return filterSystemCalls(program);
}

// Usable again: a quit is ready at once, and a scan runs and ends.
void checkUsableAgain(ControlledModelHome& fixture) {
    AppModel& model = fixture.model;
    QSignalSpy ready(&model, &AppModel::readyToQuit);
    model.requestQuit();
    QCOMPARE(ready.size(), 1);
    fixture.workers.fail(nullptr);
    fixture.threadStarts.allow();
    QVERIFY(scanAndWait(model));
    QVERIFY(model.statusMessage().startsWith(QStringLiteral("Scan updated at ")));
}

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
    void workWhoseThreadCannotStartEndsAndSaysWhy_data();
    void workWhoseThreadCannotStartEndsAndSaysWhy();
    void aScanWhenTheSystemStartsNoThreadEndsAndSaysWhy();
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
    QVERIFY(prepare(fixture, work));

    fixture.workers.fail(thrown, passing);
    start(fixture.model, work);
    QVERIFY(waitUntilIdle(fixture.model, kBound));
    QCOMPARE(fixture.model.statusMessage(), status);
    QVERIFY(fixture.codexIntact());
    checkUsableAgain(fixture);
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

void AppModelFailureTest::workWhoseThreadCannotStartEndsAndSaysWhy_data() {
    QTest::addColumn<QString>("work");
    // The threads of the work that start before the refused one.
    QTest::addColumn<int>("passing");
    QTest::addColumn<QString>("status");
    const QString cause = QStringLiteral("Resource temporarily unavailable.");
    QTest::newRow("scan") << "scan" << 0 << "The scan failed: " + cause;
    QTest::newRow("dry run") << "dry run" << 0 << "The dry run failed: " + cause;
    QTest::newRow("the dry run's rescan") << "dry run" << 1 << "The scan failed: " + cause;
    QTest::newRow("cleanup's fresh scan") << "cleanup" << 0 << "The cleanup failed: " + cause;
    QTest::newRow("cleanup's verification") << "cleanup" << 1 << "The cleanup failed: " + cause;
    QTest::newRow("cleanup's deletion") << "cleanup" << 2 << "The cleanup failed: " + cause;
}

void AppModelFailureTest::workWhoseThreadCannotStartEndsAndSaysWhy() {
    QFETCH(QString, work);
    QFETCH(int, passing);
    QFETCH(QString, status);
    ControlledModelHome fixture;
    QVERIFY(prepare(fixture, work));

    fixture.threadStarts.refuse(passing);
    start(fixture.model, work);
    QVERIFY(waitUntilIdle(fixture.model, kBound));
    QCOMPARE(fixture.threadStarts.refused(), 1);
    QCOMPARE(fixture.model.statusMessage(), status);
    QVERIFY(fixture.codexIntact());
    checkUsableAgain(fixture);
}

void AppModelFailureTest::aScanWhenTheSystemStartsNoThreadEndsAndSaysWhy() {
    ControlledModelHome fixture;
    AppModel& model = fixture.model;
    QVERIFY(scanAndWait(model));
    // In a child process, which keeps the filter to itself: the model's own
    // starter meets the system's refusal.
    const ChildReport report = runInForkedChild([&model] {
        if (!refuseNewThreads()) notSetUp("system calls cannot be filtered here");
        model.scan();
        // A scan whose thread never started would leave the model busy;
        // the bound only keeps such a child from waiting for ever.
        if (!waitUntilIdle(model, 20'000)) return "still busy: " + model.statusMessage().toStdString();
        return model.statusMessage().toStdString();
    });
    if (report.end == ChildReport::End::notSetUp) QSKIP(report.text.c_str());
    QVERIFY2(report.end == ChildReport::End::finished, report.text.c_str());
    QCOMPARE(QString::fromStdString(report.text), QStringLiteral("The scan failed: Resource temporarily unavailable."));
}

QTEST_MAIN(AppModelFailureTest)
#include "app_model_failure_test.moc"
