// A request body that can be read only once, front to back. It is sequential
// and refuses to be rewound, so the network layer cannot send it a second
// time: a request whose connection drops after the body went out ends with
// an error instead of being sent again on a new connection, which Qt's HTTP
// layer otherwise does on its own for a body it can read again.
#pragma once

#include <QByteArray>
#include <QIODevice>

namespace dustlark {

class SingleSendBody : public QIODevice {
    Q_OBJECT
public:
    // Opened for reading, holding `bytes`.
    explicit SingleSendBody(QByteArray bytes, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maximumSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QByteArray bytes_;
    qint64 position_ = 0;
};

}  // namespace dustlark
