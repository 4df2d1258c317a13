// The dialog of a destructive question: the theme's warning icon, the title
// in bold and the message below it, wrapped at a readable width, and two
// buttons. The destructive answer is filled red with a white label; the cancel
// answer has the focus, is the default and is Escape's, so destroying anything
// always takes a deliberate choice: a click, or moving to it and pressing
// Return or Space.
#pragma once

#include "app/ui/dialogs/message_box.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace dustlark {

class ProminentButton;

class ConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConfirmationDialog(const ConfirmationRequest& request, QWidget* parent = nullptr);

    // True once the destructive button was chosen.
    bool confirmed() const { return confirmed_; }

    QLabel* icon() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    ProminentButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    bool confirmed_ = false;
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_;
    ProminentButton* confirm_;
    QPushButton* cancel_;
};

}  // namespace dustlark
