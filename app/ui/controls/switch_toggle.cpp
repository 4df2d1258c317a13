/*
 * Paints a two-state switch from the button's checked, enabled and focus states, and stores only
 * the colour for "on" itself. QAbstractButton does the toggling; a repaint then places the knob at
 * one end of the track or the other.
 */
#include "app/ui/controls/switch_toggle.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace dustlark {
namespace {

constexpr int kTrackWidth = 38;
constexpr int kTrackHeight = 22;
constexpr int kKnobMargin = 2;

}  // namespace

SwitchToggle::SwitchToggle(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SwitchToggle::setOnColor(const QColor& colour) {
    onColor_ = colour;
    update();
}

// Leaves 2 pixels on each side of the track, which the focus ring needs.
QSize SwitchToggle::sizeHint() const { return {kTrackWidth + 4, kTrackHeight + 4}; }

bool SwitchToggle::hitButton(const QPoint& position) const { return rect().contains(position); }

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const QPalette& colours = palette();

    QColor trackColour = isChecked() ? (onColor_.isValid() ? onColor_ : colours.color(QPalette::Highlight))
                                     : colours.color(QPalette::Mid);
    if (!isEnabled()) trackColour.setAlphaF(0.4F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);

    const qreal knobSize = kTrackHeight - 2 * kKnobMargin;
    // The knob is 22 - 2 * 2 = 18 wide. Off, it starts at 2 + 2 = 4; on, the track ends at 40, so
    // it starts at 40 - 2 - 18 = 20.
    const qreal knobX = isChecked() ? track.right() - kKnobMargin - knobSize : track.left() + kKnobMargin;
    painter.setBrush(colours.color(QPalette::Base));
    painter.setPen(QPen(colours.color(QPalette::Shadow).lighter(250), 0.5));
    painter.drawEllipse(QRectF(knobX, track.top() + kKnobMargin, knobSize, knobSize));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colours.color(QPalette::Highlight), 1.5));
        // The corner radius grows by the same 1.5 as the rectangle, so the ring keeps an even
        // distance from the track.
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), kTrackHeight / 2.0 + 1.5,
                                kTrackHeight / 2.0 + 1.5);
    }
}

}  // namespace dustlark
