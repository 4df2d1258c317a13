// Feedback submission through the model against a local HTTPS service: the
// checks made before anything is sent, the exact request, every kind of
// reply and failure (redirects, an endless reply and a refusing proxy among
// them), and the submission identifier's lifetime.
#include "app/model/app_model.h"
#include "app/model/feedback/feedback_client.h"
#include "core/maintenance/maintenance_log.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/feedback_test_server.h"
#include "tests/app/support/model_test_support.h"
#include "tests/app/support/report_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <tuple>

using namespace dustlark;
using namespace dustlark::testing;

using Reply = FeedbackTestServer::Reply;
using State = FeedbackSubmissionState;

namespace {

const QString describe = QStringLiteral("Please describe what happened before submitting.");
const QString tooLong = QStringLiteral("Feedback is too long. Please shorten it and try again.");
const QString tooLarge = QStringLiteral("The diagnostic report is too large to submit. Use Export Report instead.");
const QString unexpected =
    QStringLiteral("The feedback service returned an unexpected response. Use Export Report instead.");
const QString notSubmitted =
    QStringLiteral("Feedback could not be submitted. Check your connection or use Export Report instead.");
const QString undelivered =
    QStringLiteral("Feedback could not be delivered. Please try again or use Export Report instead.");
const QString thanks = QStringLiteral("Feedback submitted. Thank you for helping improve Dustlark.");

const Reply accepted{200, "application/json", R"({"ok":true,"id":"fb_123"})"};

// The body's members in the order they were written.
QStringList memberOrder(const QByteArray& body) {
    QStringList names;
    static const QRegularExpression member(QStringLiteral(R"re((?:^\{|,)"(\w+)":)re"));
    for (const QRegularExpressionMatch& match : member.globalMatch(QString::fromUtf8(body))) {
        names << match.captured(1);
    }
    return names;
}

QJsonObject bodyOf(const FeedbackTestServer::Request& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// An accepting JSON reply padded with blanks to `size` bytes.
Reply acceptedOfSize(qsizetype size) {
    QByteArray body = R"({"ok":true,"id":"fb_123"})";
    body.append(size - body.size(), ' ');
    return Reply{200, "application/json", body};
}

// An HTTP proxy on 127.0.0.1 that answers every request with 407.
class RefusingProxy : public QObject {
public:
    RefusingProxy() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    socket->write(
                        "HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
    }
    [[nodiscard]] bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    int requests = 0;

private:
    QTcpServer server_;
};

}  // namespace

class FeedbackSubmissionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendsOneExactRequestAndIgnoresASecondSubmit();
    void judgesEveryReply_data();
    void judgesEveryReply();
    void failsOnTransportProblems_data();
    void failsOnTransportProblems();
    void aDroppedConnectionIsNeverSentAgain_data();
    void aDroppedConnectionIsNeverSentAgain();
    void neverFollowsARedirect_data();
    void neverFollowsARedirect();
    void stopsTakingAnEndlessReply();
    void aProxyRefusalIsAStatus();
    void withoutAServiceNothingIsSent();
    void checksBeforeSendingSetOnlyTheState();
    void sizeLimitsAreInclusive();
    void theIdentifierLastsUntilAReset();

private:
    // A model whose feedback goes to `endpoint`, trusting the test authority.
    std::unique_ptr<AppModel> makeModel(std::optional<QUrl> endpoint);
    // Submits and waits until the state is no longer `submitting`.
    [[nodiscard]] bool submitAndWait(AppModel& model, const QString& feedback, bool includeRecentLog = true);

    QTemporaryDir certificateFolder_;
    std::optional<TestCertificates> certificates_;
    std::unique_ptr<ScratchHome> home_;
    std::unique_ptr<TestBundle> bundle_;
    std::unique_ptr<FeedbackTestServer> server_;
    ModelServices services_;
    std::chrono::milliseconds transferTimeout_{20'000};
    std::chrono::milliseconds exchangeTimeout_{25'000};
};

void FeedbackSubmissionTest::initTestCase() {
    QVERIFY(certificateFolder_.isValid());
    certificates_ = makeTestCertificates(certificateFolder_.path());
    QVERIFY2(certificates_, "the openssl command could not make the test certificates");
}

void FeedbackSubmissionTest::init() {
    home_ = std::make_unique<ScratchHome>();
    bundle_ = std::make_unique<TestBundle>(std::vector<std::pair<QString, QString>>{
        {QStringLiteral("CFBundleShortVersionString"), TestBundle::string(QStringLiteral("1.4 beta"))},
        {QStringLiteral("CFBundleVersion"), TestBundle::string(QStringLiteral("27"))}});
    server_ = std::make_unique<FeedbackTestServer>(certificates_->trusted);
    QVERIFY(server_->listen());
    server_->setReply(accepted);
    transferTimeout_ = std::chrono::milliseconds(20'000);
    exchangeTimeout_ = std::chrono::milliseconds(25'000);
}

void FeedbackSubmissionTest::cleanup() {
    server_.reset();
    bundle_.reset();
    home_.reset();
}

std::unique_ptr<AppModel> FeedbackSubmissionTest::makeModel(std::optional<QUrl> endpoint) {
    AppModelServices services = services_.services();
    services.feedback.endpoint = [endpoint] { return endpoint; };
    services.feedback.additionalCertificateAuthorities = {certificates_->authority};
    services.feedback.transferTimeout = transferTimeout_;
    services.feedback.exchangeTimeout = exchangeTimeout_;
    return std::make_unique<AppModel>(std::move(services));
}

bool FeedbackSubmissionTest::submitAndWait(AppModel& model, const QString& feedback, bool includeRecentLog) {
    model.submitFeedback(feedback, includeRecentLog);
    return QTest::qWaitFor([&model] { return model.feedbackSubmissionState().kind() != State::Kind::submitting; },
                           30'000);
}

void FeedbackSubmissionTest::sendsOneExactRequestAndIgnoresASecondSubmit() {
    MaintenanceLog::append("Maintenance started — dry run");
    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());
    QSignalSpy states(model.get(), &AppModel::feedbackSubmissionStateChanged);

    model->submitFeedback(QStringLiteral("  The npm row never finishes.\n"), true);
    QCOMPARE(model->feedbackSubmissionState(), State::submitting());
    QCOMPARE(model->statusMessage(), QStringLiteral("Securely submitting feedback…"));
    model->submitFeedback(QStringLiteral("A second, different text."), false);
    QCOMPARE(states.count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(model->feedbackSubmissionState(), State::sent(), 30'000);
    QCOMPARE(model->statusMessage(), thanks);
    QCOMPARE(server_->requests.size(), 1);

    const FeedbackTestServer::Request& request = server_->requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/feedback/"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Dustlark-Beta/1.4-beta-(27)"));
    QCOMPARE(request.header("Cookie"), QByteArray());
    QCOMPARE(memberOrder(request.body),
             (QStringList{"feedback", "report", "appVersion", "submissionID", "consent", "website"}));

    const QJsonObject body = bodyOf(request);
    QCOMPARE(body.value("feedback").toString(), QStringLiteral("The npm row never finishes."));
    QCOMPARE(body.value("appVersion").toString(), QStringLiteral("1.4 beta (27)"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                .match(body.value("submissionID").toString())
                .hasMatch());
    QCOMPARE(body.value("consent"), QJsonValue(true));
    QCOMPARE(body.value("website"), QJsonValue(QString()));
    // The report is the one built for the trimmed text, with the log.
    const QString report = body.value("report").toString();
    QVERIFY(report.startsWith(QStringLiteral("Dustlark Feedback & Diagnostic Report\nGenerated: ")));
    QVERIFY(report.contains(QStringLiteral("\n\nUser Feedback\nThe npm row never finishes.\n\n")));
    QVERIFY(report.contains(QStringLiteral("\nVersion: 1.4 beta (27)\n")));
    QVERIFY(report.contains(QStringLiteral("] Maintenance started — dry run\n")));
}

void FeedbackSubmissionTest::judgesEveryReply_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<State>("expected");
    QTest::newRow("200 ok with id") << accepted << State::sent();
    QTest::newRow("200 blank id") << Reply{200, "application/json", R"({"ok":true,"id":"  "})"}
                                  << State::failed(unexpected);
    QTest::newRow("200 no id") << Reply{200, "application/json", R"({"ok":true})"} << State::failed(unexpected);
    QTest::newRow("200 ok false") << Reply{200, "application/json", R"({"ok":false,"id":"fb_1"})"}
                                  << State::failed(unexpected);
    QTest::newRow("200 HTML") << Reply{200, "text/html", "<!doctype html><p>Thanks!</p>"}
                              << State::failed(notSubmitted);
    QTest::newRow("503") << Reply{503, "application/json", R"({"ok":false})"}
                         << State::failed(
                                QStringLiteral("The feedback service is not ready yet. Use Export Report instead."));
    QTest::newRow("429") << Reply{429, "text/plain", "slow down"}
                         << State::failed(QStringLiteral(
                                "Too many feedback reports were submitted recently. Please wait and try again."));
    QTest::newRow("413") << Reply{413, "text/plain", ""} << State::failed(tooLarge);
    QTest::newRow("500") << Reply{500, "application/json", R"({"ok":true,"id":"fb_1"})"} << State::failed(undelivered);
    QTest::newRow("404") << Reply{404, "text/html", "<p>Not here</p>"} << State::failed(undelivered);
    QTest::newRow("401") << Reply{401, "text/plain", ""} << State::failed(undelivered);
    QTest::newRow("407") << Reply{407, "text/plain", ""} << State::failed(undelivered);
    QTest::newRow("200 of 64 KiB") << acceptedOfSize(FeedbackClient::maximumReplyBodyBytes) << State::sent();
    QTest::newRow("200 one byte over 64 KiB")
        << acceptedOfSize(FeedbackClient::maximumReplyBodyBytes + 1) << State::failed(notSubmitted);
}

void FeedbackSubmissionTest::judgesEveryReply() {
    QFETCH(Reply, reply);
    QFETCH(State, expected);
    server_->setReply(reply);
    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());
    QVERIFY(submitAndWait(*model, QStringLiteral("Something went wrong.")));
    QCOMPARE(model->feedbackSubmissionState(), expected);
    QCOMPARE(model->statusMessage(), expected == State::sent() ? thanks : expected.message());
    QCOMPARE(server_->requests.size(), 1);
}

void FeedbackSubmissionTest::failsOnTransportProblems_data() {
    QTest::addColumn<QString>("problem");
    QTest::newRow("no answer within the transfer time-out") << "silent-transfer";
    QTest::newRow("no answer within the exchange time-out") << "silent-exchange";
    QTest::newRow("a certificate of an untrusted authority") << "untrusted";
    QTest::newRow("nothing listening") << "refused";
}

void FeedbackSubmissionTest::failsOnTransportProblems() {
    QFETCH(QString, problem);
    QUrl endpoint = server_->endpoint();
    if (problem == "silent-transfer") {
        server_->setReply(Reply(200, {}, {}, true));
        transferTimeout_ = std::chrono::milliseconds(300);
    } else if (problem == "silent-exchange") {
        server_->setReply(Reply(200, {}, {}, true));
        exchangeTimeout_ = std::chrono::milliseconds(300);
    } else if (problem == "untrusted") {
        server_ = std::make_unique<FeedbackTestServer>(certificates_->untrusted);
        QVERIFY(server_->listen());
        endpoint = server_->endpoint();
    } else {
        server_.reset();
    }
    std::unique_ptr<AppModel> model = makeModel(endpoint);
    QVERIFY(submitAndWait(*model, QStringLiteral("Something went wrong.")));
    QCOMPARE(model->feedbackSubmissionState(), State::failed(notSubmitted));
    QCOMPARE(model->statusMessage(), notSubmitted);
    if (problem == "untrusted") QCOMPARE(server_->requests.size(), 0);
}

void FeedbackSubmissionTest::aDroppedConnectionIsNeverSentAgain_data() {
    QTest::addColumn<Reply>("reply");
    Reply closed{200, {}, {}};
    closed.hangUp = Reply::HangUp::close;
    Reply reset = closed;
    reset.hangUp = Reply::HangUp::reset;
    Reply halfHeader = closed;
    halfHeader.partial = "HTTP/1.1 200 OK\r\nContent-";
    QTest::newRow("closed before a reply") << closed;
    QTest::newRow("reset before a reply") << reset;
    QTest::newRow("closed in the reply header") << halfHeader;
}

// The service reads the whole request and hangs up without a whole reply:
// the one press of submit is one request, and a failure.
void FeedbackSubmissionTest::aDroppedConnectionIsNeverSentAgain() {
    QFETCH(Reply, reply);
    server_->setReply(reply);
    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());
    QVERIFY(submitAndWait(*model, QStringLiteral("Something went wrong.")));
    QCOMPARE(model->feedbackSubmissionState(), State::failed(notSubmitted));
    QCOMPARE(model->statusMessage(), notSubmitted);
    QTest::qWait(300);
    QCOMPARE(server_->requests.size(), 1);
    QVERIFY(bodyOf(server_->requests.first()).value("feedback").toString() == QStringLiteral("Something went wrong."));
}

void FeedbackSubmissionTest::neverFollowsARedirect_data() {
    QTest::addColumn<int>("status");
    for (const int status : {301, 302, 303, 307, 308}) QTest::addRow("%d", status) << status;
}

void FeedbackSubmissionTest::neverFollowsARedirect() {
    QFETCH(int, status);
    // The address the redirect names would accept anything.
    FeedbackTestServer elsewhere(certificates_->trusted);
    QVERIFY(elsewhere.listen());
    elsewhere.setReply(accepted);
    Reply redirect{status, "text/html", "<p>Moved</p>"};
    redirect.headers = {{"Location", elsewhere.endpoint().toEncoded()}};
    server_->setReply(redirect);

    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());
    QVERIFY(submitAndWait(*model, QStringLiteral("Something went wrong.")));
    QCOMPARE(model->feedbackSubmissionState(), State::failed(undelivered));
    QCOMPARE(server_->requests.size(), 1);
    QTest::qWait(100);
    QCOMPARE(elsewhere.requests.size(), 0);
}

void FeedbackSubmissionTest::stopsTakingAnEndlessReply() {
    Reply endless{200, "application/json", QByteArray(16 * 1024, ' ')};
    endless.endless = true;
    server_->setReply(endless);
    // Only the bound can end this exchange: neither time-out comes first.
    FeedbackServiceConfiguration configuration;
    configuration.additionalCertificateAuthorities = {certificates_->authority};
    configuration.transferTimeout = std::chrono::minutes(10);
    configuration.exchangeTimeout = std::chrono::minutes(10);

    auto* client = new FeedbackClient(configuration);
    std::optional<FeedbackSubmissionResult> result;
    qint64 taken = -1;
    connect(client, &FeedbackClient::finished, this, [&](const FeedbackSubmissionResult& outcome) {
        result = outcome;
        taken = client->replyBodyBytesTaken();
    });
    client->send(server_->endpoint(), R"({"feedback":"x"})", QStringLiteral("1.4 (27)"));
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 30'000));
    QCOMPARE(result->kind, FeedbackSubmissionResult::Kind::otherError);
    QVERIFY2(taken >= 0 && taken <= FeedbackClient::maximumReplyBodyBytes, qPrintable(QString::number(taken)));
}

void FeedbackSubmissionTest::aProxyRefusalIsAStatus() {
    RefusingProxy proxy;
    QVERIFY(proxy.listen());
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    // Not a loopback address, which would bypass the proxy; the proxy is
    // asked to reach it and refuses first.
    std::unique_ptr<AppModel> model = makeModel(QUrl(QStringLiteral("https://feedback.invalid/api/feedback/")));
    const bool ended = submitAndWait(*model, QStringLiteral("Something went wrong."));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QVERIFY(ended);
    QCOMPARE(model->feedbackSubmissionState(), State::failed(undelivered));
    QVERIFY(proxy.requests > 0);
}

void FeedbackSubmissionTest::withoutAServiceNothingIsSent() {
    std::unique_ptr<AppModel> model = makeModel(std::nullopt);
    QCOMPARE(model->feedbackEndpoint(), std::nullopt);
    model->submitFeedback(QStringLiteral("Something went wrong."), true);
    const QString sentence = QStringLiteral(
        "No feedback service is set up in this copy of Dustlark, so nothing was sent. Use Export Report instead.");
    QCOMPARE(model->feedbackSubmissionState(), State::failed(sentence));
    QCOMPARE(model->statusMessage(), sentence);
    QTest::qWait(100);
    QCOMPARE(server_->requests.size(), 0);
}

void FeedbackSubmissionTest::checksBeforeSendingSetOnlyTheState() {
    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());
    seed(*model).setStatusMessage(QStringLiteral("Scan finished."));
    // The log alone makes the report too large.
    MaintenanceLog::append("PLANNED: big — " + std::string(100'000, 'x'));

    const std::tuple<QString, bool, QString> cases[] = {
        {QStringLiteral(" \n\t\u2028 "), true, describe},
        {QString(10'001, QLatin1Char('a')), false, tooLong},
        // 4000 characters of three bytes each: 12000 bytes.
        {QString(4'000, QChar(0x20AC)), false, tooLong},
        {QStringLiteral("Short."), true, tooLarge},
    };
    for (const auto& [feedback, includeRecentLog, sentence] : cases) {
        model->submitFeedback(feedback, includeRecentLog);
        QCOMPARE(model->feedbackSubmissionState(), State::failed(sentence));
        QCOMPARE(model->statusMessage(), QStringLiteral("Scan finished."));
    }
    QTest::qWait(100);
    QCOMPARE(server_->requests.size(), 0);
}

void FeedbackSubmissionTest::sizeLimitsAreInclusive() {
    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());

    // Exactly 10000 bytes after trimming: a two-byte character among ASCII.
    const QString tenThousand = QStringLiteral("\u00e9") + QString(9'998, QLatin1Char('b'));
    QCOMPARE(tenThousand.toUtf8().size(), 10'000);
    QVERIFY(submitAndWait(*model, QStringLiteral("\n ") + tenThousand + QStringLiteral(" \n"), false));
    QCOMPARE(model->feedbackSubmissionState(), State::sent());
    QCOMPARE(bodyOf(server_->requests.last()).value("feedback").toString(), tenThousand);

    // A report of exactly 100000 bytes: one log line makes up the difference.
    const QString feedback = QStringLiteral("Short.");
    MaintenanceLog::append("PLANNED: big — ");
    const qsizetype base = model->diagnosticReport(feedback, true).toUtf8().size();
    std::filesystem::remove(MaintenanceLog::file());
    MaintenanceLog::append("PLANNED: big — " + std::string(static_cast<std::size_t>(100'000 - base), 'x'));
    QCOMPARE(model->diagnosticReport(feedback, true).toUtf8().size(), 100'000);
    model->resetFeedbackSubmissionState();
    QVERIFY(submitAndWait(*model, feedback, true));
    QCOMPARE(model->feedbackSubmissionState(), State::sent());
    QCOMPARE(bodyOf(server_->requests.last()).value("report").toString().toUtf8().size(), 100'000);

    // One byte more of either is refused before sending.
    std::filesystem::remove(MaintenanceLog::file());
    MaintenanceLog::append("PLANNED: big — " + std::string(static_cast<std::size_t>(100'001 - base), 'x'));
    model->submitFeedback(feedback, true);
    QCOMPARE(model->feedbackSubmissionState(), State::failed(tooLarge));
    model->submitFeedback(tenThousand + QLatin1Char('b'), false);
    QCOMPARE(model->feedbackSubmissionState(), State::failed(tooLong));
    QTest::qWait(100);
    QCOMPARE(server_->requests.size(), 2);
}

void FeedbackSubmissionTest::theIdentifierLastsUntilAReset() {
    std::unique_ptr<AppModel> model = makeModel(server_->endpoint());
    const auto lastIdentifier = [this] { return bodyOf(server_->requests.last()).value("submissionID").toString(); };

    server_->setReply(Reply{503, "application/json", "{}"});
    QVERIFY(submitAndWait(*model, QStringLiteral("First try.")));
    const QString first = lastIdentifier();
    // A retry after a failure, without an edit, keeps the identifier.
    QVERIFY(submitAndWait(*model, QStringLiteral("First try.")));
    QCOMPARE(lastIdentifier(), first);

    // A reset while the request is in flight does nothing.
    server_->setReply(accepted);
    model->submitFeedback(QStringLiteral("First try."), true);
    model->resetFeedbackSubmissionState();
    QCOMPARE(model->feedbackSubmissionState(), State::submitting());
    QTRY_COMPARE_WITH_TIMEOUT(model->feedbackSubmissionState(), State::sent(), 30'000);
    QCOMPARE(lastIdentifier(), first);

    // An edit after `sent` resets to idle under a new identifier.
    QSignalSpy states(model.get(), &AppModel::feedbackSubmissionStateChanged);
    model->resetFeedbackSubmissionState();
    QCOMPARE(model->feedbackSubmissionState(), State::idle());
    QCOMPARE(states.count(), 1);
    QVERIFY(submitAndWait(*model, QStringLiteral("Second text.")));
    const QString second = lastIdentifier();
    QVERIFY(second != first);
    // Also an idle state is reset, again with a new identifier.
    model->resetFeedbackSubmissionState();
    model->resetFeedbackSubmissionState();
    QCOMPARE(states.count(), 5);
    QVERIFY(submitAndWait(*model, QStringLiteral("Second text.")));
    QVERIFY(lastIdentifier() != second);
}

QTEST_GUILESS_MAIN(FeedbackSubmissionTest)
#include "feedback_submission_test.moc"
