/*
 * Stacks a symbol label above a group box that has no visible title.
 */
#include "app/ui/controls/labeled_group_box.h"

namespace dustlark {

// content_ is built from frame_, so frame_ must stay declared before it in the class.
LabeledGroupBox::LabeledGroupBox(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent),
      label_(new SymbolLabel(symbol, title, TextStyle::headline)),
      frame_(new QGroupBox),
      content_(new QVBoxLayout(frame_)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(label_);
    column->addWidget(frame_);
    content_->setContentsMargins(6, 6, 6, 6);
    content_->setSpacing(0);
    frame_->setAccessibleName(title);
}

// The visible label and the frame's accessible name have to change together.
void LabeledGroupBox::setTitle(const QString& title) {
    label_->setText(title);
    frame_->setAccessibleName(title);
}

}  // namespace dustlark
