// Every question the window asks the user goes through here, so that a test
// can answer the next one instead of a person: setNextAnswer() makes the next
// question return that answer at once, without showing anything, and records
// what would have been asked.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace dustlark {

// A question whose first answer is destructive and whose second cancels.
struct ConfirmationRequest {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;

    bool operator==(const ConfirmationRequest&) const = default;
};

class MessageBox {
public:
    enum class Answer { confirmed, cancelled };

    // Asks window-modally over `parent`. Escape and the window's close button
    // cancel; Return presses the focused button, which is the cancel button
    // until the user moves the focus, so a destructive answer always takes a
    // deliberate choice.
    static Answer confirmDestructive(QWidget* parent, const ConfirmationRequest& request);

    // The next question returns `answer` without showing a dialog.
    static void setNextAnswer(Answer answer);
    // The last question asked (shown or answered ahead), if any.
    static std::optional<ConfirmationRequest> lastRequest();
    static void clearLastRequest();
};

}  // namespace dustlark
