// The parts of a feedback submission that need no server: which service
// addresses are used, how a reply is judged and what each failure says, and
// the exact user agent and body.
#include "app/model/feedback/feedback_service.h"

#include "app/model/feedback/feedback_request.h"
#include "app/model/feedback/feedback_submission_result.h"
#include "tests/app/support/report_test_support.h"

#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

using Kind = FeedbackSubmissionResult::Kind;

class FeedbackServiceTest : public QObject {
    Q_OBJECT

private slots:
    void usesOnlyHttpsAddressesOfTheFeedbackPath_data();
    void usesOnlyHttpsAddressesOfTheFeedbackPath();
    void readsTheAddressFromTheBundle();
    void judgesReplies_data();
    void judgesReplies();
    void failureSentences();
    void userAgentAndBody();
};

void FeedbackServiceTest::usesOnlyHttpsAddressesOfTheFeedbackPath_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("service") << "https://feedback.example.com/api/feedback/" << true;
    QTest::newRow("port") << "https://127.0.0.1:8443/api/feedback/" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://feedback.example.com/api/feedback/" << true;
    QTest::newRow("blanks around") << "  https://feedback.example.com/api/feedback/\n" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain http") << "http://feedback.example.com/api/feedback/" << false;
    QTest::newRow("no trailing slash") << "https://feedback.example.com/api/feedback" << false;
    QTest::newRow("other path") << "https://feedback.example.com/api/feedback/x" << false;
    QTest::newRow("no host") << "https:///api/feedback/" << false;
    QTest::newRow("user info") << "https://user:secret@feedback.example.com/api/feedback/" << false;
    QTest::newRow("query") << "https://feedback.example.com/api/feedback/?a=1" << false;
    QTest::newRow("fragment") << "https://feedback.example.com/api/feedback/#top" << false;
    QTest::newRow("not an address") << "feedback service" << false;
}

void FeedbackServiceTest::usesOnlyHttpsAddressesOfTheFeedbackPath() {
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(FeedbackEndpoint::usable(address).has_value(), usable);
}

void FeedbackServiceTest::readsTheAddressFromTheBundle() {
    {
        TestBundle bundle({{FeedbackEndpoint::infoKey, TestBundle::string("https://fb.example.org/api/feedback/")}});
        QCOMPARE(FeedbackEndpoint::read(ApplicationBundle::main()),
                 std::optional<QUrl>(QUrl("https://fb.example.org/api/feedback/")));
    }
    const QString unusable[] = {TestBundle::string(""), TestBundle::string("http://fb.example.org/api/feedback/"),
                                QStringLiteral("<integer>443</integer>")};
    for (const QString& value : unusable) {
        TestBundle bundle({{FeedbackEndpoint::infoKey, value}});
        QCOMPARE(FeedbackEndpoint::read(ApplicationBundle::main()), std::nullopt);
    }
    TestBundle withoutKey({});
    QCOMPARE(FeedbackEndpoint::read(ApplicationBundle::main()), std::nullopt);
}

void FeedbackServiceTest::judgesReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<FeedbackSubmissionResult>("expected");
    const FeedbackSubmissionResult accepted{Kind::accepted};
    const FeedbackSubmissionResult unexpected{Kind::invalidResponse};
    const FeedbackSubmissionResult other{Kind::otherError};
    QTest::newRow("ok with id") << 200 << QByteArray(R"({"ok":true,"id":"fb_1"})") << accepted;
    QTest::newRow("201, more members") << 201 << QByteArray(R"({"id":"x","ok":true,"queued":1})") << accepted;
    QTest::newRow("blank id") << 200 << QByteArray(R"({"ok":true,"id":" \n\t"})") << unexpected;
    QTest::newRow("null id") << 200 << QByteArray(R"({"ok":true,"id":null})") << unexpected;
    QTest::newRow("no id") << 200 << QByteArray(R"({"ok":true})") << unexpected;
    QTest::newRow("not ok") << 200 << QByteArray(R"({"ok":false,"id":"fb_1"})") << unexpected;
    QTest::newRow("numeric id") << 200 << QByteArray(R"({"ok":true,"id":7})") << other;
    QTest::newRow("ok as text") << 200 << QByteArray(R"({"ok":"true","id":"fb_1"})") << other;
    QTest::newRow("no ok") << 200 << QByteArray(R"({"id":"fb_1"})") << other;
    QTest::newRow("array") << 200 << QByteArray(R"([{"ok":true,"id":"fb_1"}])") << other;
    QTest::newRow("html") << 200 << QByteArray("<html><body>ok</body></html>") << other;
    QTest::newRow("empty") << 200 << QByteArray() << other;
    QTest::newRow("bad UTF-8") << 200 << QByteArray("{\"ok\":true,\"id\":\"\xff\"}") << other;
    QTest::newRow("199") << 199 << QByteArray(R"({"ok":true,"id":"fb_1"})")
                         << FeedbackSubmissionResult{Kind::httpStatus, 199};
    QTest::newRow("300") << 300 << QByteArray(R"({"ok":true,"id":"fb_1"})")
                         << FeedbackSubmissionResult{Kind::httpStatus, 300};
    QTest::newRow("not HTTP") << -1 << QByteArray(R"({"ok":true,"id":"fb_1"})") << unexpected;
}

void FeedbackServiceTest::judgesReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(FeedbackSubmissionResult, expected);
    const FeedbackSubmissionResult result =
        FeedbackSubmissionResult::judgeReply(status < 0 ? std::nullopt : std::optional<int>(status), body);
    QCOMPARE(result.kind, expected.kind);
    QCOMPARE(result.status, expected.status);
}

void FeedbackServiceTest::failureSentences() {
    const QString undelivered =
        QStringLiteral("Feedback could not be delivered. Please try again or use Export Report instead.");
    const std::pair<FeedbackSubmissionResult, QString> cases[] = {
        {{Kind::accepted}, QString()},
        {{Kind::invalidResponse},
         QStringLiteral("The feedback service returned an unexpected response. Use Export Report instead.")},
        {{Kind::httpStatus, 503}, QStringLiteral("The feedback service is not ready yet. Use Export Report instead.")},
        {{Kind::httpStatus, 429},
         QStringLiteral("Too many feedback reports were submitted recently. Please wait and try again.")},
        {{Kind::httpStatus, 413},
         QStringLiteral("The diagnostic report is too large to submit. Use Export Report instead.")},
        {{Kind::httpStatus, 500}, undelivered},
        {{Kind::httpStatus, 404}, undelivered},
        {{Kind::httpStatus, 302}, undelivered},
        {{Kind::notConfigured},
         QStringLiteral("No feedback service is set up in this copy of Dustlark, so nothing was sent. "
                        "Use Export Report instead.")},
        {{Kind::otherError},
         QStringLiteral("Feedback could not be submitted. Check your connection or use Export Report instead.")},
    };
    for (const auto& [result, sentence] : cases) QCOMPARE(result.failureSentence(), sentence);
}

void FeedbackServiceTest::userAgentAndBody() {
    QCOMPARE(feedbackUserAgent(QStringLiteral("1.4 beta (27)")), QStringLiteral("Dustlark-Beta/1.4-beta-(27)"));
    QCOMPARE(feedbackUserAgent(QStringLiteral("Development (Local)")),
             QStringLiteral("Dustlark-Beta/Development-(Local)"));

    const FeedbackSubmissionPayload payload{QStringLiteral("It said \"no\" — twice\n"),
                                            QStringLiteral("Report\n/path"),
                                            QStringLiteral("1.4 (27)"),
                                            QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                            true,
                                            QString()};
    QCOMPARE(payload.json(),
             QByteArray("{\"feedback\":\"It said \\\"no\\\" \xE2\x80\x94 twice\\n\",\"report\":\"Report\\n/path\","
                        "\"appVersion\":\"1.4 (27)\",\"submissionID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                        "\"consent\":true,\"website\":\"\"}"));
}

QTEST_GUILESS_MAIN(FeedbackServiceTest)
#include "feedback_service_test.moc"
