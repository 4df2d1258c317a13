/*
 * Shows files and folders in the desktop's file manager. revealFile asks over the session bus and
 * falls back to opening the parent folder when the bus is not connected or the call fails. The
 * reply to a bus call arrives through the event loop, which must be running for the callback to be
 * told.
 */
#include "app/model/desktop/desktop_actions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace dustlark {
namespace {

QUrl fileUrl(const std::filesystem::path& location) {
    return QUrl::fromLocalFile(QString::fromStdString(location.native()));
}

}  // namespace

FreedesktopDesktopActions::FreedesktopDesktopActions(QObject* parent) : QObject(parent) {}

void FreedesktopDesktopActions::revealFile(const std::filesystem::path& file, Finished finished) {
    const std::filesystem::path folder = file.parent_path();
    // Holds its own copies of the folder and the callback, because it may run after revealFile has
    // returned.
    auto openFolderInstead = [this, folder, finished] {
        const bool opened = openFolder(folder);
        if (finished) finished(opened);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderInstead();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The URL is percent-encoded, so "my report.txt" is sent as "my%20report.txt".
    call << QStringList{QString::fromLatin1(fileUrl(file).toEncoded())} << QString();
    // Asked without waiting, so that a file manager that is slow to start
    // never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Having this object as the context drops the connection when it is destroyed, so the captured
    // pointer is not used afterwards; a callback still waiting is then not called.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, finished = std::move(finished), openFolderInstead = std::move(openFolderInstead)] {
                // Deleted later because the watcher is still emitting the signal that runs this
                // code.
                watcher->deleteLater();
                if (watcher->isError()) {
                    openFolderInstead();
                } else if (finished) {
                    finished(true);
                }
            });
}

bool FreedesktopDesktopActions::openFolder(const std::filesystem::path& folder) {
    return QDesktopServices::openUrl(fileUrl(folder));
}

}  // namespace dustlark
