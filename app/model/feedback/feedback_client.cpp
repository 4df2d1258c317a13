#include "app/model/feedback/feedback_client.h"

#include "app/model/feedback/feedback_request.h"
#include "app/model/feedback/single_send_body.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace dustlark {
namespace {

// Errors of the connection itself (network and proxy layers, a broken
// protocol exchange, a connection lost after the body went out, which is
// never sent again), as opposed to an HTTP reply with an error status.
bool isTransportError(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ContentReSendError || error == QNetworkReply::ProtocolFailure ||
           error == QNetworkReply::ProtocolUnknownError;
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
    // The body goes out once: Qt's HTTP layer sends a request again on a new
    // connection when the old one drops before a whole reply came, unless it
    // cannot read the body again. Without buffering, and with its length
    // given, the body is read from this device, which refuses to rewind.
    QNetworkRequest request = makeFeedbackRequest(endpoint, appVersion, configuration_);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* once = new SingleSendBody(body);
    reply_ = manager_->post(request, once);
    once->setParent(reply_);
    // Room for one byte past the bound, so that a longer body shows itself
    // while the reply holds no more than that.
    reply_->setReadBufferSize(maximumReplyBodyBytes + 1);

    exchangeTimer_ = new QTimer(this);
    exchangeTimer_->setSingleShot(true);
    connect(exchangeTimer_, &QTimer::timeout, this, [this] {
        if (reply_) reply_->abort();
    });
    exchangeTimer_->start(configuration_.exchangeTimeout);

    connect(reply_, &QNetworkReply::readyRead, this, [this] { takeReplyBody(); });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        if (!reply_ || !takeReplyBody()) return;
        finish(judgeFinishedReply(*reply_));
    });
}

bool FeedbackClient::takeReplyBody() {
    if (finished_ || !reply_) return false;
    // An aborted reply is closed and holds nothing more.
    if (!reply_->isOpen()) return true;
    if (reply_->bytesAvailable() > maximumReplyBodyBytes - replyBody_.size()) {
        finish({FeedbackSubmissionResult::Kind::otherError});
        return false;
    }
    replyBody_ += reply_->readAll();
    return true;
}

FeedbackSubmissionResult FeedbackClient::judgeFinishedReply(const QNetworkReply& reply) const {
    const QVariant attribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status = attribute.isValid() ? std::optional<int>(attribute.toInt()) : std::nullopt;
    // A status outside 2xx is the service's answer (or a proxy's) whatever
    // became of the connection afterwards; a redirect among them.
    if (status && (*status < 200 || *status > 299)) return {FeedbackSubmissionResult::Kind::httpStatus, *status};
    // A proxy that wants credentials answers the tunnel request with 407
    // before any reply of the service exists.
    if (!status && reply.error() == QNetworkReply::ProxyAuthenticationRequiredError) {
        return {FeedbackSubmissionResult::Kind::httpStatus, 407};
    }
    if (isTransportError(reply.error())) return {FeedbackSubmissionResult::Kind::otherError};
    return FeedbackSubmissionResult::judgeReply(status, replyBody_);
}

void FeedbackClient::finish(FeedbackSubmissionResult result) {
    finished_ = true;
    exchangeTimer_->stop();
    if (reply_) {
        reply_->disconnect(this);
        if (reply_->isRunning()) reply_->abort();
    }
    manager_->deleteLater();
    manager_ = nullptr;
    emit finished(result);
    deleteLater();
}

}  // namespace dustlark
