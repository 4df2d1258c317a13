// One window per user: a second start of the real program finds the running
// one (played here by this test process) on the user's socket, asks it for
// its window and ends with status 0; a socket left behind by a program that
// ended without cleaning up does not keep a new start from running.
#include "app/ui/single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace dustlark;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aSecondStartAsksTheRunningOneAndEnds();
    void aSocketLeftBehindIsTakenOver();

private:
    QTemporaryDir runtime_;
};

void SingleInstanceTest::init() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void SingleInstanceTest::aSecondStartAsksTheRunningOneAndEnds() {
    SingleInstance running;
    QVERIFY(running.claim());
    QCOMPARE(SingleInstance::socketName(), runtime_.filePath(QStringLiteral("com.orvel.Dustlark.socket")));
    QSignalSpy requests(&running, &SingleInstance::activationRequested);

    QTemporaryDir home;
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(DUSTLARK_BUILT_BUNDLE "/Contents/MacOS/Dustlark"), {});
    QVERIFY(second.waitForStarted());
    // The answer comes through this process's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30'000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(requests.size(), 1);
}

void SingleInstanceTest::aSocketLeftBehindIsTakenOver() {
    const QString name = SingleInstance::socketName();
    {
        QFile leftBehind(name);
        QVERIFY(leftBehind.open(QIODevice::WriteOnly));
    }
    SingleInstance starting;
    QVERIFY(starting.claim());
    QSignalSpy requests(&starting, &SingleInstance::activationRequested);

    SingleInstance later;
    QVERIFY(!later.claim());
    QTRY_COMPARE(requests.size(), 1);
}

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
