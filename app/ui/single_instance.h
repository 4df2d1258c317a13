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
    // The current user's socket: in $XDG_RUNTIME_DIR, a folder only that user
    // can reach, when it is set; otherwise in the temporary folder, under a
    // name that holds the user's id.
    static QString socketName();

    explicit SingleInstance(QString name = socketName(), QObject* parent = nullptr);

    // True when this process is now the one that answers later starts (also
    // when no socket can be made: the program then runs unguarded); false
    // when another one runs and was asked to bring its window forward.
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
