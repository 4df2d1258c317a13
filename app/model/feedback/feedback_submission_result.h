// How one feedback submission ended, and the sentence shown for each failure.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

namespace dustlark {

struct FeedbackSubmissionResult {
    enum class Kind {
        // The service confirmed the submission with an identifier.
        accepted,
        // Not an HTTP reply, or a reply that did not confirm acceptance.
        invalidResponse,
        // An HTTP status outside 200...299.
        httpStatus,
        // No usable service address is configured; nothing was sent.
        notConfigured,
        // Anything else: no connection, a time-out, a refused certificate, a
        // reply body that is not the expected JSON, a body that cannot be encoded.
        otherError,
    };

    Kind kind = Kind::otherError;
    // The HTTP status of an `httpStatus` result.
    int status = 0;

    // Judges a reply: `httpStatus` is nothing when the reply was not HTTP.
    // A 2xx reply is accepted when its JSON body has "ok" true and an "id"
    // text that is not blank; "ok" missing or not a boolean, an "id" that is
    // neither text nor null, or a body that is not a JSON object is an
    // `otherError`.
    static FeedbackSubmissionResult judgeReply(std::optional<int> httpStatus, const QByteArray& body);

    // The sentence shown for a failure; empty for `accepted`.
    QString failureSentence() const;

    bool operator==(const FeedbackSubmissionResult&) const = default;
};

}  // namespace dustlark

Q_DECLARE_METATYPE(dustlark::FeedbackSubmissionResult)
