// Sends one feedback submission and judges the reply. Each client makes its
// own network access manager, so no connection, cookie or cached reply
// outlives the submission; the manager goes as soon as the reply or the
// failure has come. Nothing is retried.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "app/model/feedback_service.h"
#include "app/model/feedback_submission_result.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace dustlark {

class FeedbackClient : public QObject {
    Q_OBJECT
public:
    explicit FeedbackClient(FeedbackServiceConfiguration configuration, QObject* parent = nullptr);
    ~FeedbackClient() override;

    // POSTs the body to the endpoint. `finished` follows once, from the event
    // loop, after the reply, a transport failure or the exchange time-out;
    // the client then deletes itself. Call once.
    void send(const QUrl& endpoint, const QByteArray& body, const QString& appVersion);

signals:
    void finished(dustlark::FeedbackSubmissionResult result);

private:
    void finish(FeedbackSubmissionResult result);

    FeedbackServiceConfiguration configuration_;
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer* exchangeTimer_ = nullptr;
};

}  // namespace dustlark
