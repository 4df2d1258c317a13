/*
 * Sends clicks on the arrow and on the label through setExpanded(), where the flag, arrow,
 * accessible description and body visibility change together.
 */
#include "app/ui/controls/disclosure_row.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace dustlark {

DisclosureRow::DisclosureRow(QWidget* label, QWidget* body, QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton), label_(label), body_(body) {
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setAutoRaise(true);
    toggle_->setFocusPolicy(Qt::StrongFocus);
    toggle_->setIconSize(QSize(10, 10));
    toggle_->setFixedSize(18, 18);
    toggle_->setAccessibleDescription(tr("Collapsed"));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(toggle_, 0, Qt::AlignTop);
    header->addWidget(label_, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(body_);
    // The collapsed look is set by hand in this constructor, since setExpanded(false) would return
    // at once while expanded_ is already false.
    body_->setVisible(false);

    // The label may be any widget and need not have a click signal, so its mouse events are
    // watched instead.
    label_->installEventFilter(this);
    connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
}

void DisclosureRow::setExpanded(bool expanded) {
    // Returning early means expandedChanged is emitted only for a real change.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    toggle_->setAccessibleDescription(expanded ? tr("Expanded") : tr("Collapsed"));
    body_->setVisible(expanded);
    emit expandedChanged(expanded);
}

bool DisclosureRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing outside the label does not toggle, so a press can be abandoned by dragging
        // away.
        if (mouse->button() == Qt::LeftButton && label_->rect().contains(mouse->position().toPoint())) {
            setExpanded(!expanded_);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace dustlark
