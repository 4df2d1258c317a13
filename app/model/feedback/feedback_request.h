// The one HTTPS request of a feedback submission: a POST of a JSON document
// to the service address with three fixed headers.
#pragma once

#include "app/model/feedback/feedback_service.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace dustlark {

// The request body; its JSON members are the field names, in this order.
struct FeedbackSubmissionPayload {
    // The user's text, trimmed.
    QString feedback;
    // The diagnostic report built for that text.
    QString report;
    // The bundle's version text, "1.4 (27)".
    QString appVersion;
    // The submission identifier in upper-case UUID form.
    QString submissionID;
    bool consent = true;
    QString website;

    // The compact JSON text, members in field order. Throws when a text
    // cannot be encoded.
    QByteArray json() const;
};

// "Dustlark-Beta/" + the version text with every blank replaced by "-".
QString feedbackUserAgent(const QString& appVersion);

// The POST request to `endpoint`: "Content-Type" and "Accept"
// "application/json", the user agent, no cached data used or kept, no
// cookies sent or stored, no redirect followed, the transfer time-out and the
// certificate authorities of the configuration.
QNetworkRequest makeFeedbackRequest(const QUrl& endpoint, const QString& appVersion,
                                    const FeedbackServiceConfiguration& configuration);

}  // namespace dustlark
