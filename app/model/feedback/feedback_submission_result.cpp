/*
 * Sorts a reply into one of the result kinds, first by HTTP status and then by its JSON body, and
 * maps each kind to the sentence shown to the user. The body is looked at only for a 2xx status,
 * so an error page never has to be JSON.
 */
#include "app/model/feedback/feedback_submission_result.h"

#include "core/records/white_space.h"

#include <nlohmann/json.hpp>

#include <string>

namespace dustlark {

FeedbackSubmissionResult FeedbackSubmissionResult::judgeReply(std::optional<int> httpStatus, const QByteArray& body) {
    if (!httpStatus) return {Kind::invalidResponse};
    if (*httpStatus < 200 || *httpStatus > 299) return {Kind::httpStatus, *httpStatus};

    // With exceptions off, text that cannot be parsed gives a discarded value, which is not an
    // object, so an empty or cut-off body ends as otherError below.
    const nlohmann::json reply = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object()) return {Kind::otherError};
    const auto ok = reply.find("ok");
    if (ok == reply.end() || !ok->is_boolean()) return {Kind::otherError};
    std::optional<std::string> id;
    // A null "id" counts as a missing one and leaves `id` empty; a number or other type is a
    // malformed reply.
    if (const auto found = reply.find("id"); found != reply.end() && !found->is_null()) {
        if (!found->is_string()) return {Kind::otherError};
        id = found->get<std::string>();
    }
    // Well-formed but unconfirmed replies end as invalidResponse: {"ok":false} does, and so does
    // {"ok":true} without an "id", while {"ok":"true"} has already left as otherError.
    if (ok->get<bool>() && id && !trimmingWhiteSpaceAndLineBreaks(*id).empty()) return {Kind::accepted};
    return {Kind::invalidResponse};
}

QString FeedbackSubmissionResult::failureSentence() const {
    switch (kind) {
        case Kind::accepted: return {};
        case Kind::invalidResponse:
            return QStringLiteral("The feedback service returned an unexpected response. Use Export Report instead.");
        case Kind::httpStatus:
            // Each branch of this inner switch returns, so an httpStatus result cannot run on into
            // the notConfigured case; a 500, for one, takes the default.
            switch (status) {
                case 503: return QStringLiteral("The feedback service is not ready yet. Use Export Report instead.");
                case 429:
                    return QStringLiteral(
                        "Too many feedback reports were submitted recently. Please wait and try again.");
                case 413:
                    return QStringLiteral("The diagnostic report is too large to submit. Use Export Report instead.");
                default:
                    return QStringLiteral(
                        "Feedback could not be delivered. Please try again or use Export Report instead.");
            }
        case Kind::notConfigured:
            return QStringLiteral(
                "No feedback service is set up in this copy of Dustlark, so nothing was sent. "
                "Use Export Report instead.");
        case Kind::otherError: break;
    }
    return QStringLiteral("Feedback could not be submitted. Check your connection or use Export Report instead.");
}

}  // namespace dustlark
