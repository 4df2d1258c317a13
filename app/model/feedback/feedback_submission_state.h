// Progress of sending feedback, as the feedback sheet shows it: nothing sent
// for the current text, a request in flight, accepted, or failed with the
// sentence to show.
#pragma once

#include <QMetaType>
#include <QString>

#include <utility>

namespace dustlark {

class FeedbackSubmissionState {
public:
    enum class Kind { idle, submitting, sent, failed };

    // The idle state.
    FeedbackSubmissionState() = default;

    static FeedbackSubmissionState idle() { return {}; }
    static FeedbackSubmissionState submitting() { return FeedbackSubmissionState(Kind::submitting, {}); }
    static FeedbackSubmissionState sent() { return FeedbackSubmissionState(Kind::sent, {}); }
    static FeedbackSubmissionState failed(QString message) {
        return FeedbackSubmissionState(Kind::failed, std::move(message));
    }

    Kind kind() const { return kind_; }
    // The sentence of a failed state; empty for the others.
    const QString& message() const { return message_; }

    // Equal when the same case and, for a failure, the same sentence.
    bool operator==(const FeedbackSubmissionState&) const = default;

private:
    FeedbackSubmissionState(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_ = Kind::idle;
    QString message_;
};

}  // namespace dustlark

Q_DECLARE_METATYPE(dustlark::FeedbackSubmissionState)
