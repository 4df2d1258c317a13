/*
 * Decides at start whether this process serves the user's window or hands over to one already
 * running. claim() first tries to reach a listener at the socket path, and only then listens there
 * itself. The two sides share a one-line message: askRunningToActivate() sends it, and answer()
 * turns it into activationRequested() in the running process. claim() waits on the socket
 * directly, while answer() depends on the event loop.
 */
#include "app/ui/single_instance.h"

#include "app/ui/private_folder.h"
#include "core/platform/own_locations.h"
#include "core/platform/platform_folders.h"
#include "core/safety/home_folder.h"

#include <QFile>
#include <QLocalSocket>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace dustlark {
namespace {

constexpr int kTimeoutMilliseconds = 2000;
// The newline is part of the message: answer() waits for a complete line and compares it with the
// newline included.
const QByteArray kActivate = QByteArrayLiteral("activate\n");
constexpr const char* kSocketFile = "com.orvel.Dustlark.socket";

// The socket at `name` was made by this user: a socket, not a link to one,
// and the user's own.
bool isOwnSocket(const QString& name) {
    struct stat status {};
    // lstat() looks at the entry itself, where stat() would follow a link. A missing entry fails
    // here, which is the usual case on a first start.
    if (::lstat(QFile::encodeName(name).constData(), &status) != 0) return false;
    return S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

}  // namespace

QString SingleInstance::socketName() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An unset variable reads as empty and fails the test for a leading slash, as does a relative
    // path, which would depend on the working directory.
    if (runtime.startsWith('/') && PrivateFolder::isPrivate(runtime.constData())) {
        return QFile::decodeName((std::filesystem::path(runtime.constData()) / kSocketFile).c_str());
    }
    const std::filesystem::path folder = PlatformFolders::location(currentHomeFolder(), OwnLocations::privateFolder);
    if (PrivateFolder::make(folder)) return QFile::decodeName((folder / kSocketFile).c_str());
    return {};
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

bool SingleInstance::claim() {
    if (name_.isEmpty()) return true;
    if (askRunningToActivate()) return false;
    if (server_.listen(name_)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return true;
    // Either another start began listening just now, or one that ended
    // without cleaning up left its socket behind.
    if (askRunningToActivate()) return false;
    // The second attempt has to come before this removal, or a start that had just begun listening
    // would lose its socket.
    QLocalServer::removeServer(name_);
    server_.listen(name_);
    return true;
}

bool SingleInstance::askRunningToActivate() const {
    // Only a socket of this user's own stands for a running Dustlark.
    if (!isOwnSocket(name_)) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kTimeoutMilliseconds)) return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kTimeoutMilliseconds);
    socket.disconnectFromServer();
    // Reaching the listener is what counts: the result is true even if the write was not finished
    // within the timeout.
    return true;
}

void SingleInstance::answer() {
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            // A partial line stays buffered until the next readyRead brings the rest.
            if (!socket->canReadLine()) return;
            if (socket->readLine() == kActivate) emit activationRequested();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The message may have arrived before readyRead was connected, and no further signal would
        // announce it.
        read();
    }
}

}  // namespace dustlark
