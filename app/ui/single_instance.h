// One window per user: the first Dustlark to start listens on a local socket
// named for the user; a later start finds it there, asks it to bring its
// window forward and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace dustlark {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The current user's socket, always in a folder that only this user can
    // enter (`PrivateFolder`): $XDG_RUNTIME_DIR when it is one; otherwise
    // "com.orvel.Dustlark" in the user's cache folder, made here when it is
    // missing. Empty when neither is such a folder.
    static QString socketName();

    explicit SingleInstance(QString name = socketName(), QObject* parent = nullptr);

    // True when this process is now the one that answers later starts (also
    // when there is no socket name or no socket can be made: the program then
    // runs unguarded); false when another one runs and was asked to bring its
    // window forward. Only a socket that is this user's own counts as another
    // one running; anything else at the socket's place is replaced.
    bool claim();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool askRunningToActivate() const;
    void answer();

    QString name_;
    QLocalServer server_;
};

}  // namespace dustlark
