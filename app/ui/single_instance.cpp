#include "app/ui/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace dustlark {
namespace {

constexpr int kTimeoutMilliseconds = 2000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

}  // namespace

QString SingleInstance::socketName() {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) {
        return QDir(runtime).filePath(QStringLiteral("com.orvel.Dustlark.socket"));
    }
    return QStringLiteral("com.orvel.Dustlark-%1").arg(::getuid());
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

bool SingleInstance::claim() {
    if (askRunningToActivate()) return false;
    if (server_.listen(name_)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return true;
    // Either another start began listening just now, or one that ended
    // without cleaning up left its socket behind.
    if (askRunningToActivate()) return false;
    QLocalServer::removeServer(name_);
    server_.listen(name_);
    return true;
}

bool SingleInstance::askRunningToActivate() const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kTimeoutMilliseconds)) return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kTimeoutMilliseconds);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine() == kActivate) emit activationRequested();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

}  // namespace dustlark
