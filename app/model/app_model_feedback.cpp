// AppModel: sending written feedback with the diagnostic report to the
// feedback service, and the submission state the feedback sheet shows.
#include "app/model/app_model.h"

#include "app/model/bundle/bundle_version.h"
#include "app/model/feedback/feedback_client.h"
#include "app/model/feedback/feedback_request.h"
#include "core/records/white_space.h"

#include <exception>

namespace dustlark {
namespace {

// Counted in UTF-8 bytes, not characters: 5,000 letters of two bytes each make 10,000 and still
// pass, while 10,001 bytes are refused.
constexpr std::size_t maximumFeedbackBytes = 10'000;
constexpr std::size_t maximumReportBytes = 100'000;

}  // namespace

void AppModel::resetFeedbackSubmissionState() {
    // A submission in flight keeps its state and its id, so its result still finds the state it
    // belongs to.
    if (feedbackSubmissionState_.kind() == FeedbackSubmissionState::Kind::submitting) return;
    setFeedbackSubmissionState(FeedbackSubmissionState::idle());
    // submitFeedback does not renew the id, so a retry after a failure carries the same one until
    // this method runs again.
    feedbackSubmissionID_ = QUuid::createUuid();
}

std::optional<QUrl> AppModel::feedbackEndpoint() const {
    // An unset endpoint function counts as no endpoint, which submitFeedback reports as
    // notConfigured.
    if (!services_.feedback.endpoint) return std::nullopt;
    return services_.feedback.endpoint();
}

void AppModel::submitFeedback(const QString& feedback, bool includeRecentLog) {
    if (feedbackSubmissionState_.kind() == FeedbackSubmissionState::Kind::submitting) return;

    // The checks before anything is sent set only the submission state.
    const std::string trimmed = trimmingWhiteSpaceAndLineBreaks(feedback.toStdString());
    if (trimmed.empty()) {
        setFeedbackSubmissionState(
            FeedbackSubmissionState::failed(QStringLiteral("Please describe what happened before submitting.")));
        return;
    }
    if (trimmed.size() > maximumFeedbackBytes) {
        setFeedbackSubmissionState(
            FeedbackSubmissionState::failed(QStringLiteral("Feedback is too long. Please shorten it and try again.")));
        return;
    }
    const std::string report = diagnosticReportText(trimmed, includeRecentLog);
    // Measured on the finished report, so short feedback can still be refused here when the report
    // comes to 100,001 bytes.
    if (report.size() > maximumReportBytes) {
        setFeedbackSubmissionState(FeedbackSubmissionState::failed(
            QStringLiteral("The diagnostic report is too large to submit. Use Export Report instead.")));
        return;
    }

    // From here on a second call returns at the first check. The early returns below therefore go
    // through finishFeedbackSubmission, as the client's signal does, to take the state out of
    // submitting.
    setFeedbackSubmissionState(FeedbackSubmissionState::submitting());
    setStatusMessage(QStringLiteral("Securely submitting feedback…"));

    const std::optional<QUrl> endpoint = feedbackEndpoint();
    if (!endpoint) {
        finishFeedbackSubmission({FeedbackSubmissionResult::Kind::notConfigured});
        return;
    }
    const QString appVersion = BundleVersion::read().displayText();
    QByteArray body;
    try {
        body = FeedbackSubmissionPayload{QString::fromStdString(trimmed),
                                         QString::fromStdString(report),
                                         appVersion,
                                         feedbackSubmissionID_.toString(QUuid::WithoutBraces).toUpper(),
                                         true,
                                         QString()}
                   .json();
    } catch (const std::exception&) {
        // A payload that cannot be turned into JSON ends as an ordinary failed submission instead
        // of an exception in the caller.
        finishFeedbackSubmission({FeedbackSubmissionResult::Kind::otherError});
        return;
    }

    auto* client = new FeedbackClient(services_.feedback, this);
    // Connected before sending, so that a result reported at once is not missed.
    connect(client, &FeedbackClient::finished, this, &AppModel::finishFeedbackSubmission);
    client->send(*endpoint, body, appVersion);
}

// Anything but accepted counts as a failure, and the same sentence then goes to both the
// submission state and the status message.
void AppModel::finishFeedbackSubmission(const FeedbackSubmissionResult& result) {
    if (result.kind == FeedbackSubmissionResult::Kind::accepted) {
        setFeedbackSubmissionState(FeedbackSubmissionState::sent());
        setStatusMessage(QStringLiteral("Feedback submitted. Thank you for helping improve Dustlark."));
        return;
    }
    const QString sentence = result.failureSentence();
    setFeedbackSubmissionState(FeedbackSubmissionState::failed(sentence));
    setStatusMessage(sentence);
}

}  // namespace dustlark
