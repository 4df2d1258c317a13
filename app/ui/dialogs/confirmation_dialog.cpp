/*
 * Builds the complete dialog in the constructor: the widgets are created without a parent, named,
 * wired and then put into nested layouts, the outermost of which belongs to the dialog and makes
 * them its children. The confirm button's handler is the one place that sets confirmed_;
 * cancelling or closing the dialog leaves it false. A caller therefore runs exec() first and reads
 * confirmed() afterwards, as MessageBox does.
 */
#include "app/ui/dialogs/confirmation_dialog.h"

#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/prominent_button.h"
#include "app/ui/style/system_colors.h"
#include "app/ui/style/text_styles.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace dustlark {
namespace {

constexpr int kIconSize = 48;
// The message wraps at this width: a few lines of a sentence's natural length.
constexpr int kTextWidth = 380;

}  // namespace

ConfirmationDialog::ConfirmationDialog(const ConfirmationRequest& request, QWidget* parent)
    : QDialog(parent),
      icon_(new PlainLabel),
      title_(new PlainLabel(request.title)),
      message_(new PlainLabel(request.message)),
      confirm_(new ProminentButton(request.confirmLabel, SystemColors::red())),
      cancel_(new QPushButton(request.cancelLabel)) {
    setObjectName(QStringLiteral("confirmationDialog"));
    setWindowTitle(request.title);
    setWindowModality(Qt::WindowModal);

    icon_->setObjectName(QStringLiteral("confirmationIcon"));
    // The size is in logical pixels: at a device pixel ratio of 2 the icon is asked for 96 by 96
    // device pixels and still covers 48 by 48 on the screen.
    icon_->setPixmap(style()
                         ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                         .pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    icon_->setFixedSize(kIconSize, kIconSize);
    icon_->setAccessibleName(tr("Warning"));

    title_->setObjectName(QStringLiteral("confirmationTitle"));
    title_->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::title3), QFont::Bold));
    title_->setWordWrap(true);
    message_->setObjectName(QStringLiteral("confirmationMessage"));
    message_->setWordWrap(true);
    // Both labels get the same fixed width, so their text wraps at one edge and a longer text adds
    // height, not width.
    for (QLabel* label : {title_, message_}) {
        label->setFixedWidth(kTextWidth);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    confirm_->setObjectName(QStringLiteral("confirmButton"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is the default, so Return without moving the focus cancels; a
    // button the keyboard has moved to takes Return over while it holds the
    // focus, as in any dialog.
    confirm_->setAutoDefault(true);
    cancel_->setAutoDefault(true);
    cancel_->setDefault(true);
    // The flag is set before accept(), which ends exec(), so the caller finds it already in place.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        confirmed_ = true;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(title_);
    texts->addWidget(message_);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon_, 0, Qt::AlignTop);
    top->addLayout(texts);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(20);
    column->addLayout(top);
    column->addLayout(buttons);
    // The dialog follows its layout's size hint and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // This comes last, when the layouts have made the button a child of the dialog, so that the
    // focus belongs to this window.
    cancel_->setFocus();
}

}  // namespace dustlark
