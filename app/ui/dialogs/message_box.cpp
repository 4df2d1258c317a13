/*
 * Keeps two process-wide slots, the answer prepared for the next question and the last question
 * asked, and shows a dialog only when no answer is prepared.
 */
#include "app/ui/dialogs/message_box.h"

#include "app/ui/dialogs/confirmation_dialog.h"

#include <utility>

namespace dustlark {
namespace {

std::optional<MessageBox::Answer>& nextAnswer() {
    static std::optional<MessageBox::Answer> answer;
    return answer;
}

std::optional<ConfirmationRequest>& lastAsked() {
    static std::optional<ConfirmationRequest> request;
    return request;
}

}  // namespace

MessageBox::Answer MessageBox::confirmDestructive(QWidget* parent, const ConfirmationRequest& request) {
    lastAsked() = request;
    // The exchange empties the slot, so a prepared answer serves one question and the next shows a
    // dialog again.
    if (const auto answer = std::exchange(nextAnswer(), std::nullopt)) return *answer;

    ConfirmationDialog dialog(request, parent);
    dialog.exec();
    return dialog.confirmed() ? Answer::confirmed : Answer::cancelled;
}

void MessageBox::setNextAnswer(Answer answer) { nextAnswer() = answer; }

std::optional<ConfirmationRequest> MessageBox::lastRequest() { return lastAsked(); }

void MessageBox::clearLastRequest() { lastAsked().reset(); }

}  // namespace dustlark
