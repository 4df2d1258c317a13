// One window per user: a second start of the real program finds the running
// one (played here by this test process) on the user's socket, asks it for
// its window and ends with status 0; a socket left behind by a program that
// ended without cleaning up does not keep a new start from running.
//
// The socket lies only in a folder that no other user can enter, and only a
// socket of the user's own counts as a running Dustlark. Another user is
// played by a stand-in: a listening socket that this test makes first where
// another user could have made it, and that must never be asked. Cases that
// give a file to another user need the right to do so (root) and are skipped
// without it.
#include "app/ui/single_instance.h"

#include "tests/support/environment_override.h"
#include "tests/support/scratch_home.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

namespace {

// The user id that stands for another user.
constexpr uid_t kAnotherUser = 65534;

// A program of someone else's listening at `path`.
std::unique_ptr<QLocalServer> standInListeningAt(const QString& path) {
    auto server = std::make_unique<QLocalServer>();
    if (!server->listen(path)) return nullptr;
    return server;
}

// The stand-in was never asked: nothing connected to it.
bool neverAsked(QLocalServer& standIn) { return !standIn.hasPendingConnections() && !standIn.waitForNewConnection(0); }

fs::path cacheSocketFolder(const ScratchHome& home) { return home.path("Library/Caches/com.orvel.Dustlark"); }

QString cacheSocket(const ScratchHome& home) {
    return QString::fromStdString((cacheSocketFolder(home) / "com.orvel.Dustlark.socket").native());
}

bool canGiveFilesAway() { return ::geteuid() == 0; }

// A start made after `running` gives way to it and asks it to come forward.
bool aLaterStartAsks(SingleInstance& running) {
    QSignalSpy requests(&running, &SingleInstance::activationRequested);
    SingleInstance later;
    if (later.claim()) return false;
    return QTest::qWaitFor([&requests] { return requests.size() == 1; });
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aSecondStartAsksTheRunningOneAndEnds();
    void aSocketLeftBehindIsTakenOver();
    void withoutARuntimeFolderTheSocketLiesInAPrivateCacheFolder();
    void aRuntimeFolderOthersCanReachIsNotUsed_data();
    void aRuntimeFolderOthersCanReachIsNotUsed();
    void onlyASocketOfTheUsersOwnCountsAsRunning_data();
    void onlyASocketOfTheUsersOwnCountsAsRunning();
    void aCacheFolderOthersCanReachIsNotUsed();

private:
    // The user's runtime folder, new for each test.
    std::unique_ptr<QTemporaryDir> runtime_;
};

void SingleInstanceTest::init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void SingleInstanceTest::aSecondStartAsksTheRunningOneAndEnds() {
    SingleInstance running;
    QVERIFY(running.claim());
    QCOMPARE(SingleInstance::socketName(), runtime_->filePath(QStringLiteral("com.orvel.Dustlark.socket")));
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
    QVERIFY(aLaterStartAsks(starting));
}

void SingleInstanceTest::withoutARuntimeFolderTheSocketLiesInAPrivateCacheFolder() {
    ScratchHome home;
    // The shared temporary folder, where any user may make a file; the
    // stand-in is there first, under the name that holds this user's id.
    QTemporaryDir shared;
    const EnvironmentOverride tmp("TMPDIR", shared.path().toStdString());
    const EnvironmentOverride noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const auto standIn = standInListeningAt(shared.filePath(QStringLiteral("com.orvel.Dustlark-%1").arg(::getuid())));
    QVERIFY(standIn);

    SingleInstance starting;
    QVERIFY(starting.claim());
    QVERIFY(neverAsked(*standIn));
    QVERIFY(aLaterStartAsks(starting));

    QCOMPARE(SingleInstance::socketName(), cacheSocket(home));
    struct stat folder {};
    QCOMPARE(::lstat(cacheSocketFolder(home).c_str(), &folder), 0);
    QVERIFY(S_ISDIR(folder.st_mode));
    QCOMPARE(folder.st_mode & 0777, 0700u);
    QCOMPARE(folder.st_uid, ::getuid());
}

void SingleInstanceTest::aRuntimeFolderOthersCanReachIsNotUsed_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("open to everyone") << "open to everyone";
    QTest::newRow("open to the group") << "open to the group";
    QTest::newRow("a link to a private folder") << "a link to a private folder";
    QTest::newRow("another user's") << "another user's";
}

void SingleInstanceTest::aRuntimeFolderOthersCanReachIsNotUsed() {
    QFETCH(QString, folder);
    if (folder == "another user's" && !canGiveFilesAway()) QSKIP("giving a folder to another user needs root");
    ScratchHome home;
    QTemporaryDir scratch;
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    const QString listening = scratch.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkdir(listening));
    QVERIFY(QFile::setPermissions(listening, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (folder == "a link to a private folder") {
        QVERIFY(QFile::link(listening, runtime));
    } else {
        QVERIFY(QDir().mkdir(runtime));
    }
    const QString socketPlace = folder == "a link to a private folder" ? listening : runtime;
    const auto standIn = standInListeningAt(QDir(socketPlace).filePath(QStringLiteral("com.orvel.Dustlark.socket")));
    QVERIFY(standIn);
    const QByteArray runtimePath = QFile::encodeName(runtime);
    if (folder == "open to everyone") QCOMPARE(::chmod(runtimePath.constData(), 0777), 0);
    if (folder == "open to the group") QCOMPARE(::chmod(runtimePath.constData(), 0750), 0);
    if (folder == "another user's") {
        QCOMPARE(::chmod(runtimePath.constData(), 0700), 0);
        QCOMPARE(::chown(runtimePath.constData(), kAnotherUser, kAnotherUser), 0);
    }
    qputenv("XDG_RUNTIME_DIR", runtimePath);

    SingleInstance starting;
    QVERIFY(starting.claim());
    QVERIFY(neverAsked(*standIn));
    QCOMPARE(SingleInstance::socketName(), cacheSocket(home));
}

void SingleInstanceTest::onlyASocketOfTheUsersOwnCountsAsRunning_data() {
    QTest::addColumn<QString>("socket");
    QTest::newRow("a link to another's socket") << "a link to another's socket";
    QTest::newRow("another user's socket") << "another user's socket";
}

void SingleInstanceTest::onlyASocketOfTheUsersOwnCountsAsRunning() {
    QFETCH(QString, socket);
    if (socket == "another user's socket" && !canGiveFilesAway()) QSKIP("giving a socket to another user needs root");
    const QString name = SingleInstance::socketName();
    QTemporaryDir elsewhere;
    const QString standInPath =
        socket == "a link to another's socket" ? elsewhere.filePath(QStringLiteral("listening")) : name;
    const auto standIn = standInListeningAt(standInPath);
    QVERIFY(standIn);
    if (socket == "a link to another's socket") QVERIFY(QFile::link(standInPath, name));
    if (socket == "another user's socket") {
        QCOMPARE(::lchown(QFile::encodeName(name).constData(), kAnotherUser, kAnotherUser), 0);
    }

    SingleInstance starting;
    QVERIFY(starting.claim());
    QVERIFY(neverAsked(*standIn));
    // The place is this start's own now.
    QVERIFY(aLaterStartAsks(starting));
}

void SingleInstanceTest::aCacheFolderOthersCanReachIsNotUsed() {
    ScratchHome home;
    const EnvironmentOverride noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path folder = cacheSocketFolder(home);
    fs::create_directories(folder);
    const auto standIn = standInListeningAt(cacheSocket(home));
    QVERIFY(standIn);
    QCOMPARE(::chmod(folder.c_str(), 0777), 0);

    // No private place: the program runs unguarded rather than ask anyone.
    SingleInstance starting;
    QVERIFY(starting.claim());
    QVERIFY(neverAsked(*standIn));
    QCOMPARE(SingleInstance::socketName(), QString());
    // The folder is left as it was found.
    struct stat status {};
    QCOMPARE(::lstat(folder.c_str(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0777u);
}

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
