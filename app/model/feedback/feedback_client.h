// Sends one feedback submission and judges the reply. Each client makes its
// own network access manager, so no connection, cookie or cached reply
// outlives the submission; the manager goes as soon as the reply or the
// failure has come. Nothing is retried, not even by the network layer after
// a dropped connection, and no redirect is followed. The service's replies
// are small: a body longer than `maximumReplyBodyBytes` ends the exchange as
// a reply that cannot be read, before more of it is taken.
#pragma once

#include "app/model/feedback/feedback_service.h"
#include "app/model/feedback/feedback_submission_result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace dustlark {

class FeedbackClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumReplyBodyBytes = 64 * 1024;

    explicit FeedbackClient(FeedbackServiceConfiguration configuration, QObject* parent = nullptr);
    ~FeedbackClient() override;

    // POSTs the body to the endpoint. `finished` follows once, from the event
    // loop, after the reply, a transport failure or the exchange time-out;
    // the client then deletes itself. Call once.
    void send(const QUrl& endpoint, const QByteArray& body, const QString& appVersion);

    // The bytes of reply body taken from the connection so far; never more
    // than `maximumReplyBodyBytes`.
    qint64 replyBodyBytesTaken() const { return replyBody_.size(); }

signals:
    void finished(dustlark::FeedbackSubmissionResult result);

private:
    // Moves what has arrived of the reply body into `replyBody_`; a body
    // that would grow past the bound finishes the exchange instead. False
    // when the exchange is over.
    bool takeReplyBody();
    // Judges the finished reply.
    FeedbackSubmissionResult judgeFinishedReply(const QNetworkReply& reply) const;
    void finish(FeedbackSubmissionResult result);

    FeedbackServiceConfiguration configuration_;
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer* exchangeTimer_ = nullptr;
    QByteArray replyBody_;
    bool finished_ = false;
};

}  // namespace dustlark
