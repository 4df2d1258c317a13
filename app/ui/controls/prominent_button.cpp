/*
 * Paints a push button by hand: the frame comes from the button's state and fill colour, and the
 * style draws only the label over it. The painting takes its colours from shownFill and
 * labelColor, so a caller that asks those gets the colours on screen.
 */
#include "app/ui/controls/prominent_button.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace dustlark {
namespace {

constexpr qreal kCornerRadius = 4.0;
// A percentage for QColor::darker: a brightness of 230 becomes 200.
constexpr int kPressedDarkening = 115;

}  // namespace

ProminentButton::ProminentButton(const QString& text, const QColor& fill, QWidget* parent)
    : QPushButton(text, parent), fill_(fill) {
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

QColor ProminentButton::shownFill() const {
    if (!isEnabled()) return palette().color(QPalette::Disabled, QPalette::Button);
    return isDown() ? fill_.darker(kPressedDarkening) : fill_;
}

QColor ProminentButton::labelColor() const {
    return isEnabled() ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::ButtonText);
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel on each side, the border of 1 pixel falls on whole pixels and is
    // not clipped at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = shownFill();
    const QColor border = isEnabled() ? fill.darker(kPressedDarkening) : palette().color(QPalette::Mid);
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    if (hasFocus()) {
        // A white ring just inside the border: visible on any fill.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
        painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), kCornerRadius - 1, kCornerRadius - 1);
    }

    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor label = labelColor();
    // The style picks the colour group from the button's state and the window's activity, so the
    // label's colour is set in all three.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option.palette.setColor(group, QPalette::ButtonText, label);
    }
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}

}  // namespace dustlark
