/*
 * Makes two separate authorities with one server certificate each, and serves HTTPS with the
 * identity it is given. Each connection goes through serve(), which gathers bytes until a whole
 * request is there, records it and then answers from the reply set at that moment. A test must
 * therefore call setReply() before the request arrives. Signals drive all reading and writing, so
 * the server's thread needs a running event loop.
 */
#include "tests/app/support/feedback_test_server.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

#include <memory>
#include <sys/socket.h>

namespace dustlark::testing {
namespace {

// Runs inside `folder`, so the arguments can name files without a path. A command that cannot
// start or does not finish in time gives false, and one that exits with an error also logs what it
// printed.
bool runOpenssl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60'000)) return false;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), process.readAll().constData());
        return false;
    }
    return true;
}

QByteArray readFile(const QString& location) {
    QFile file(location);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// "-nodes" leaves the key files unencrypted, so the later steps read them without a passphrase.
const QStringList ellipticKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// Makes the authority "<name>-ca" and a server certificate "<name>-server"
// for 127.0.0.1 that it issues.
std::optional<std::pair<QSslCertificate, ServerIdentity>> makeAuthorityAndServer(const QString& folder,
                                                                                 const QString& name) {
    const QString ca = name + QStringLiteral("-ca");
    const QString server = name + QStringLiteral("-server");
    QFile extensions(folder + QLatin1Char('/') + server + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly)) return std::nullopt;
    // The address is listed as an IP entry because endpoint() gives the client an address, not a
    // host name.
    extensions.write(
        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
        "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n");
    // Writes out what QFile still buffers, before openssl reads the file through "-extfile".
    extensions.close();

    // Three steps, each needing the files of those before: a self-signed authority, a server key
    // with its signing request, and the certificate the authority issues for that request. The
    // first failure skips the rest.
    if (!runOpenssl(
            folder,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ellipticKey +
                QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                            ca + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("3"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Dustlark test authority ") + name,
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) ||
        !runOpenssl(folder, QStringList{QStringLiteral("req")} + ellipticKey +
                                QStringList{QStringLiteral("-keyout"), server + QStringLiteral(".key"),
                                            QStringLiteral("-out"), server + QStringLiteral(".csr"),
                                            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) ||
        !runOpenssl(
            folder,
            QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        server + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
                        QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-out"), server + QStringLiteral(".crt"), QStringLiteral("-days"),
                        QStringLiteral("3"), QStringLiteral("-extfile"), server + QStringLiteral(".ext")})) {
        return std::nullopt;
    }
    const QList<QSslCertificate> authority =
        QSslCertificate::fromData(readFile(folder + QLatin1Char('/') + ca + QStringLiteral(".crt")));
    const QList<QSslCertificate> certificate =
        QSslCertificate::fromData(readFile(folder + QLatin1Char('/') + server + QStringLiteral(".crt")));
    const QSslKey key(readFile(folder + QLatin1Char('/') + server + QStringLiteral(".key")), QSsl::Ec);
    // readFile() gives an empty array for a file it cannot open, which yields no certificate and a
    // null key, so missing files end here too.
    if (authority.size() != 1 || certificate.size() != 1 || key.isNull()) return std::nullopt;
    return std::pair{authority.first(), ServerIdentity{certificate.first(), key}};
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 404: return "Not Found";
        case 413: return "Content Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // A code not listed still gets a well-formed status line, such as "HTTP/1.1 418 Status".
        default: return "Status";
    }
}

}  // namespace

// The two names keep the files apart in the shared folder. The second authority's certificate is
// dropped, so a caller has nothing with which to trust it.
std::optional<TestCertificates> makeTestCertificates(const QString& folder) {
    const auto trusted = makeAuthorityAndServer(folder, QStringLiteral("trusted"));
    const auto untrusted = makeAuthorityAndServer(folder, QStringLiteral("untrusted"));
    if (!trusted || !untrusted) return std::nullopt;
    return TestCertificates{trusted->first, trusted->second, untrusted->second};
}

QByteArray FeedbackTestServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

FeedbackTestServer::FeedbackTestServer(const ServerIdentity& identity, QObject* parent) : QObject(parent) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    // The peer is the client here, so no certificate is asked of it. The client's own check of
    // this server is not affected.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    // One signal may stand for several connections, so the loop takes them until none is pending.
    // QSslServer hands out QSslSocket objects, which the cast relies on.
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) serve(static_cast<QSslSocket*>(socket));
    });
}

bool FeedbackTestServer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

// The port is known only once listen() has succeeded, so call that first.
QUrl FeedbackTestServer::endpoint() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1/api/feedback/").arg(server_.serverPort()));
}

void FeedbackTestServer::serve(QSslSocket* socket) {
    socket->setParent(this);
    // Shared, because the lambda is copied into the signal connection and also called directly
    // below, and both copies must add to the same bytes.
    auto buffer = std::make_shared<QByteArray>();
    const auto readRequest = [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        // The headers are not complete yet. The bytes stay in the buffer and the next readyRead
        // tries again.
        if (headerEnd < 0) return;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() >= 2) {
            request.method = requestLine[0];
            request.target = requestLine[1];
        }
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const qsizetype colon = lines[index].indexOf(':');
            if (colon > 0) request.headers.append({lines[index].left(colon), lines[index].mid(colon + 1).trimmed()});
        }
        // Without this header the empty value converts to 0, and the request is complete at the
        // blank line.
        const qsizetype length = request.header("Content-Length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a length of 20, the
        // request is whole at 124 bytes.
        if (buffer->size() < headerEnd + 4 + length) return;
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        // Recorded before any reply, so a request that is never answered or is cut off still
        // counts.
        requests.append(request);
        if (reply_.silent) return;
        if (reply_.hangUp != Reply::HangUp::no) {
            socket->write(reply_.partial);
            // abort() below discards unsent data, so the partial reply has to be pushed out first.
            socket->flush();
            if (reply_.hangUp == Reply::HangUp::reset) {
                // Closing with a zero linger time sends a reset instead of
                // the end of the stream.
                const ::linger now{1, 0};
                ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                socket->abort();
            } else {
                // Unlike abort(), this sends what is still queued before it closes, so the client
                // sees the partial reply and then the end of the stream.
                socket->disconnectFromHost();
            }
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' ' + reasonPhrase(reply_.status) +
                          "\r\nContent-Type: " + reply_.contentType + "\r\n";
        for (const auto& [name, value] : reply_.headers) head += name + ": " + value + "\r\n";
        if (reply_.endless) {
            // With no length given, the body ends only when the connection does, so the client
            // cannot tell how much is to come.
            socket->write(head + "Connection: close\r\n\r\n");
            stream(socket, reply_.body);
            return;
        }
        socket->write(head + "Content-Length: " + QByteArray::number(reply_.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + reply_.body);
        socket->disconnectFromHost();
    };
    connect(socket, &QSslSocket::readyRead, this, readRequest);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came before readyRead was connected would raise no new signal, so they are read
    // here.
    readRequest();
}

// Each write leads to encryptedBytesWritten, which calls `more` again, until the client
// disconnects. The lambda keeps its own copy of `body`, so a later setReply() does not change a
// running stream.
void FeedbackTestServer::stream(QSslSocket* socket, const QByteArray& body) {
    // Only as fast as the client takes it, so the server's own buffers stay small.
    const auto more = [socket, body] {
        // Plain bytes waiting for encryption and encrypted bytes waiting to be sent are counted
        // separately. Both must be 0 before the body is queued again.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->encryptedBytesToWrite() == 0 &&
            socket->bytesToWrite() == 0) {
            socket->write(body);
        }
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
    // If the head from serve() is still queued, this writes nothing and the signal for it starts
    // the body. If the head has already gone, this call does.
    more();
}

}  // namespace dustlark::testing
