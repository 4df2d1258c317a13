/*
 * Wraps a text for a given width and draws at most maximumLines_ lines of it. Painting and height
 * calculation both go through visibleLines(), so the space asked for matches what is drawn.
 */
#include "app/ui/controls/line_limited_label.h"

#include "app/ui/controls/text_wrapping.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace dustlark {
namespace {

constexpr int kMinimumWidth = 120;

}  // namespace

// A limit below 1 is raised to 1.
LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget* parent)
    : QWidget(parent), maximumLines_(std::max(1, maximumLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout is told as well; update() repaints even if
    // the size stays the same.
    updateGeometry();
    update();
}

QStringList LineLimitedLabel::visibleLines() const { return visibleLines(width()); }

QStringList LineLimitedLabel::visibleLines(int width) const {
    QStringList lines;
    if (text_.isEmpty() || width <= 0) return lines;
    const QFontMetrics metrics(font());
    for (const TextWrapping::LineRange& line : TextWrapping::lines(text_, font(), width)) {
        // With a limit of 2 this is reached at the second range, which then takes the whole
        // remainder. Text that fits the width comes back without an ellipsis.
        if (lines.size() == maximumLines_ - 1) {
            // The last line takes everything left, cut to the width.
            QString rest = text_.mid(line.start);
            // The remainder is drawn as a single line, so line breaks in it become spaces.
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << metrics.elidedText(rest.trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << text_.mid(line.start, line.length).trimmed();
    }
    return lines;
}

QSize LineLimitedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(text_) + 2;
    return {std::max(kMinimumWidth, natural), heightForWidth(std::max(kMinimumWidth, natural))};
}

QSize LineLimitedLabel::minimumSizeHint() const { return {kMinimumWidth, QFontMetrics(font()).height()}; }

int LineLimitedLabel::heightForWidth(int width) const {
    // Empty text still takes the height of one line, so the layout does not jump when text
    // arrives.
    const int lines = std::max<int>(1, static_cast<int>(visibleLines(width).size()));
    return lines * QFontMetrics(font()).lineSpacing();
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    const QStringList lines = visibleLines();
    // Centres the lines vertically: height 40 with two lines of 16 starts at 4. If the widget is
    // too short, drawing starts at the top.
    const int top = std::max(0, (height() - static_cast<int>(lines.size()) * metrics.lineSpacing()) / 2);
    for (int index = 0; index < lines.size(); ++index) {
        painter.drawText(0, top + index * metrics.lineSpacing() + metrics.ascent(), lines.at(index));
    }
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    // Both size hints and the wrapping are measured with the font.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace dustlark
