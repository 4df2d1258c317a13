/*
 * Turns a submission into what goes over the wire: the payload's fields become JSON bytes, and the
 * endpoint, version text and configuration become a request whose attributes switch off reuse of
 * earlier replies, cookies and credentials. The two halves share no state, so they can be made in
 * either order.
 */
#include "app/model/feedback/feedback_request.h"

#include <QSslConfiguration>
#include <nlohmann/json.hpp>

namespace dustlark {

QByteArray FeedbackSubmissionPayload::json() const {
    // The ordered variant keeps members in the order they are added; plain nlohmann::json would
    // sort them by key and put "appVersion" first.
    nlohmann::ordered_json document;
    document["feedback"] = feedback.toStdString();
    document["report"] = report.toStdString();
    document["appVersion"] = appVersion.toStdString();
    document["submissionID"] = submissionID.toStdString();
    document["consent"] = consent;
    document["website"] = website.toStdString();
    return QByteArray::fromStdString(document.dump());
}

QString feedbackUserAgent(const QString& appVersion) {
    // A copy, because replace() changes the string in place: "1.4 (27)" gives
    // "Dustlark-Beta/1.4-(27)".
    QString version = appVersion;
    return QStringLiteral("Dustlark-Beta/") + version.replace(QLatin1Char(' '), QLatin1Char('-'));
}

QNetworkRequest makeFeedbackRequest(const QUrl& endpoint, const QString& appVersion,
                                    const FeedbackServiceConfiguration& configuration) {
    QNetworkRequest request(endpoint);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", feedbackUserAgent(appVersion).toUtf8());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // A redirect is never followed: the reply to this one request is judged
    // as it is, and the body goes to no other address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // In milliseconds, and restarted by progress in the transfer, so a slow but steady exchange
    // can outlast it; the client's own timer bounds the whole.
    request.setTransferTimeout(static_cast<int>(configuration.transferTimeout.count()));
    if (!configuration.additionalCertificateAuthorities.isEmpty()) {
        // Starts from the default configuration so that the added authorities join the usual ones
        // instead of replacing them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(configuration.additionalCertificateAuthorities);
        request.setSslConfiguration(tls);
    }
    return request;
}

}  // namespace dustlark
