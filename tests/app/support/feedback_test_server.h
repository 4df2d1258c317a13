// A feedback service for tests: an HTTPS server on 127.0.0.1 that records
// every request it reads and answers each with the reply set last, never
// answers, answers with a body that never ends, or hangs up without a whole
// reply. Its certificates are made by the openssl command when the test
// starts: one set from a test certificate authority that the client is told
// to trust, and one from another authority that nothing trusts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>
#include <utility>

namespace dustlark::testing {

// A server certificate with its key.
struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

struct TestCertificates {
    // The authority the client is told to trust.
    QSslCertificate authority;
    // For 127.0.0.1, issued by `authority`.
    ServerIdentity trusted;
    // For 127.0.0.1, issued by an authority nothing trusts.
    ServerIdentity untrusted;
};

// Makes the certificates with the openssl command in `folder`; nothing when
// that fails.
std::optional<TestCertificates> makeTestCertificates(const QString& folder);

class FeedbackTestServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        // In the order received, names as sent.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The value of the first header of that name (any letter case).
        QByteArray header(const QByteArray& name) const;
    };

    struct Reply {
        Reply(int replyStatus = 200, QByteArray replyContentType = "application/json", QByteArray replyBody = {},
              bool neverAnswer = false)
            : status(replyStatus),
              contentType(std::move(replyContentType)),
              body(std::move(replyBody)),
              silent(neverAnswer) {}

        int status;
        QByteArray contentType;
        QByteArray body;
        // Reads the request and never answers.
        bool silent;
        // Further header lines, sent after the content type.
        QList<QPair<QByteArray, QByteArray>> headers = {};
        // Sends the status and then `body` over and over, without a length,
        // for as long as the client reads.
        bool endless = false;
        // Sends only `partial` (a piece of a reply, or nothing) and then
        // closes the connection, or resets it.
        enum class HangUp { no, close, reset };
        HangUp hangUp = HangUp::no;
        QByteArray partial = {};
    };

    explicit FeedbackTestServer(const ServerIdentity& identity, QObject* parent = nullptr);

    // Listens on 127.0.0.1 at a free port; false when it cannot.
    [[nodiscard]] bool listen();
    // "https://127.0.0.1:<port>/api/feedback/".
    QUrl endpoint() const;

    void setReply(Reply reply) { reply_ = std::move(reply); }

    // Every complete request read so far.
    QList<Request> requests;

private:
    void serve(QSslSocket* socket);
    // Writes `body` again whenever the socket has sent what it held.
    void stream(QSslSocket* socket, const QByteArray& body);

    QSslServer server_;
    Reply reply_;
};

}  // namespace dustlark::testing

Q_DECLARE_METATYPE(dustlark::testing::FeedbackTestServer::Reply)
