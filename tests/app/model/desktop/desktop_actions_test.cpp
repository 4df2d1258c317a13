// The freedesktop file manager seam on a private session bus of its own: a
// stand-in FileManager1 service in this process records the ShowItems call;
// without it the folder is opened through the desktop's URL handler, which
// the test takes over for "file" addresses so that nothing opens.
#include "app/model/desktop/desktop_actions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using namespace dustlark;

class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public slots:
    // The bus finds this slot by its name and parameter types, so both must stay as the
    // FileManager1 interface defines them.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown.push_back(uris);
        startupIds.push_back(startupId);
    }

public:
    QList<QStringList> shown;
    QStringList startupIds;
};

// The URL handler is called by slot name, so "open" must remain a slot that takes one QUrl.
class OpenedUrls : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl& url) { urls.push_back(url); }

public:
    QList<QUrl> urls;
};

class DesktopActionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void revealAsksTheFileManagerOnTheBus();
    void revealWithoutAFileManagerOpensTheFolder();
    void openFolderUsesTheUrlHandler();
    void revealSaysSoWhenNothingOpens();

private:
    QProcess bus_;
    // Shared by the tests, so each one that checks it clears it first. It must outlive its
    // registration as handler.
    OpenedUrls opened_;
};

void DesktopActionsTest::initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Skipping here skips all the tests, and cleanupTestCase then meets a bus process that never
    // started.
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed");
    // Without forking, the daemon stays this process's child, so killing bus_ really ends it.
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY(bus_.waitForStarted());
    // Waits for a complete line, since reading earlier could return only part of the address.
    QTRY_VERIFY(bus_.canReadLine());
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Read by the first use of the session bus, which comes after this.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
}

void DesktopActionsTest::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    if (bus_.state() != QProcess::NotRunning) {
        bus_.kill();
        bus_.waitForFinished();
    }
}

void DesktopActionsTest::revealAsksTheFileManagerOnTheBus() {
    StandInFileManager fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so whoever sees the service can already reach it.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opened_.urls.clear();

    FreedesktopDesktopActions desktop;
    QList<bool> answers;
    desktop.revealFile("/home/someone/Library/Logs/Dustlark/maintenance log.txt",
                       [&answers](bool opened) { answers << opened; });
    // The call and its reply travel over the bus, so the event loop has to run before either shows
    // up.
    QTRY_COMPARE(fileManager.shown.size(), 1);
    QTRY_COMPARE(answers, QList<bool>{true});
    // The file itself is passed, not its folder, as an encoded address: the space becomes "%20".
    QCOMPARE(fileManager.shown.front(),
             QStringList{QStringLiteral("file:///home/someone/Library/Logs/Dustlark/maintenance%20log.txt")});
    QCOMPARE(fileManager.startupIds.front(), QString());
    // Leaves time for a wrongly added fallback to arrive before checking that no folder was
    // opened.
    QTest::qWait(50);
    QVERIFY(opened_.urls.isEmpty());

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

void DesktopActionsTest::revealWithoutAFileManagerOpensTheFolder() {
    opened_.urls.clear();
    FreedesktopDesktopActions desktop;
    QList<bool> answers;
    desktop.revealFile("/home/someone/Library/Logs/Dustlark/maintenance.log",
                       [&answers](bool opened) { answers << opened; });
    QTRY_COMPARE(opened_.urls.size(), 1);
    // Compared without waiting, so the answer must have come by the time the opening is seen.
    QCOMPARE(answers, QList<bool>{true});
    // The fallback drops the file name: "maintenance.log" is not opened, only the folder that
    // holds it.
    QCOMPARE(opened_.urls.front(), QUrl::fromLocalFile(QStringLiteral("/home/someone/Library/Logs/Dustlark")));
}

void DesktopActionsTest::openFolderUsesTheUrlHandler() {
    opened_.urls.clear();
    FreedesktopDesktopActions desktop;
    // openFolder reports its result directly, so no event loop wait is needed here.
    QVERIFY(desktop.openFolder("/home/someone/Library/Caches/Adobe/After Effects"));
    QCOMPARE(opened_.urls,
             QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/someone/Library/Caches/Adobe/After Effects"))});
}

void DesktopActionsTest::revealSaysSoWhenNothingOpens() {
    // No file manager on the bus and no handler for "file" addresses: the
    // offscreen platform has no launcher either.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    FreedesktopDesktopActions desktop;
    QList<bool> answers;
    desktop.revealFile("/home/someone/Library/Logs/Dustlark/maintenance.log",
                       [&answers](bool opened) { answers << opened; });
    // Failure must still be answered, and just once; a caller waiting for the callback would
    // otherwise never hear back.
    QTRY_COMPARE(answers, QList<bool>{false});
    QVERIFY(!desktop.openFolder("/home/someone/Library/Caches/Adobe/After Effects"));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
}

// QDesktopServices belongs to Qt GUI, so this test needs more than a core application.
QTEST_MAIN(DesktopActionsTest)
#include "desktop_actions_test.moc"
