/*
 * Paints a ring of fading spokes and turns it by advancing step_ on a timer. The timer runs only
 * between show and hide events, so a hidden indicator causes no repaints.
 */
#include "app/ui/controls/busy_indicator.h"

#include <QPainter>

#include <algorithm>

namespace dustlark {
namespace {

// Twelve steps of 80 ms make one turn in 960 ms.
constexpr int kSpokes = 12;
constexpr int kStepMilliseconds = 80;

}  // namespace

BusyIndicator::BusyIndicator(ControlSize size, QWidget* parent)
    : QWidget(parent), diameter_(size == ControlSize::large ? 32 : 16) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("In progress"));
    timer_.setInterval(kStepMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize BusyIndicator::sizeHint() const { return {diameter_, diameter_}; }

void BusyIndicator::showEvent(QShowEvent*) { timer_.start(); }

void BusyIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = diameter_ / 2.0;
    QColor colour = palette().color(QPalette::WindowText);
    // The large size gives 32 / 11, about 2.9; the small one gives 1.45 and is raised to 1.5.
    QPen pen(colour, std::max(1.5, diameter_ / 11.0), Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // Adding kSpokes keeps the remainder from going negative: step 2 and spoke 11 give age 3.
        // Opacity falls from 1.0 at age 0 to 0.25 at age 11.
        const int age = (step_ - spoke + kSpokes) % kSpokes;
        colour.setAlphaF(static_cast<float>(1.0 - 0.75 * age / (kSpokes - 1.0)));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

}  // namespace dustlark
