#include "app/ui/dialogs/message_box.h"

#include <QMessageBox>
#include <QPushButton>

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
    if (const auto answer = std::exchange(nextAnswer(), std::nullopt)) return *answer;

    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("confirmationDialog"));
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(request.title);
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>%1</b>").arg(request.title.toHtmlEscaped()));
    box.setInformativeText(request.message.toHtmlEscaped());
    QPushButton* confirm = box.addButton(request.confirmLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(request.cancelLabel, QMessageBox::RejectRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm ? Answer::confirmed : Answer::cancelled;
}

void MessageBox::setNextAnswer(Answer answer) { nextAnswer() = answer; }

std::optional<ConfirmationRequest> MessageBox::lastRequest() { return lastAsked(); }

void MessageBox::clearLastRequest() { lastAsked().reset(); }

}  // namespace dustlark
