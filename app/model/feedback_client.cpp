#include "app/model/feedback_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "app/model/feedback_request.h"

namespace dustlark {
namespace {

// Errors of the connection itself (network and proxy layers, a broken
// protocol exchange), as opposed to an HTTP reply with an error status.
bool isTransportError(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

}  // namespace

FeedbackClient::FeedbackClient(FeedbackServiceConfiguration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)) {}

FeedbackClient::~FeedbackClient() {
    // The manager, a child, aborts the reply as it goes; its signals must not
    // reach this half-destroyed client.
    if (reply_) reply_->disconnect(this);
}

void FeedbackClient::send(const QUrl& endpoint, const QByteArray& body, const QString& appVersion) {
    manager_ = new QNetworkAccessManager(this);
    manager_->setAutoDeleteReplies(true);
    reply_ = manager_->post(makeFeedbackRequest(endpoint, appVersion, configuration_), body);

    exchangeTimer_ = new QTimer(this);
    exchangeTimer_->setSingleShot(true);
    connect(exchangeTimer_, &QTimer::timeout, this, [this] {
        if (reply_) reply_->abort();
    });
    exchangeTimer_->start(configuration_.exchangeTimeout);

    connect(reply_, &QNetworkReply::finished, this, [this] {
        QNetworkReply* reply = reply_;
        if (!reply) return;
        if (isTransportError(reply->error())) {
            finish({FeedbackSubmissionResult::Kind::otherError});
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        finish(FeedbackSubmissionResult::judgeReply(status.isValid() ? std::optional<int>(status.toInt())
                                                                     : std::nullopt,
                                                    reply->readAll()));
    });
}

void FeedbackClient::finish(FeedbackSubmissionResult result) {
    exchangeTimer_->stop();
    if (reply_) reply_->disconnect(this);
    manager_->deleteLater();
    manager_ = nullptr;
    emit finished(result);
    deleteLater();
}

}  // namespace dustlark
