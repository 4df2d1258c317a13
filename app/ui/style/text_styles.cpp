#include "app/ui/style/text_styles.h"

#include "app/ui/style/color_contrast.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>

namespace dustlark::TextStyles {
namespace {

// Sizes relative to the body text, the proportions of the platform's named
// styles (body 13, callout 12, caption 10, title 3 15, title 2 17).
double relativeSize(TextStyle style) {
    switch (style) {
        case TextStyle::title2: return 17.0 / 13.0;
        case TextStyle::title3: return 15.0 / 13.0;
        case TextStyle::headline: return 1.0;
        case TextStyle::body: return 1.0;
        case TextStyle::callout: return 12.0 / 13.0;
        case TextStyle::caption: return 10.5 / 13.0;
        case TextStyle::caption2: return 10.0 / 13.0;
    }
    return 1.0;
}

// Small styles stay legible on screens whose application font is small.
constexpr double kSmallestPointSize = 7.0;

// The least contrast of secondary and tertiary text against what it is drawn
// on: the window, or the slightly shaded inside of a group box (a little
// darker than any style shades it, so the figures hold with room to spare).
constexpr double kSecondaryContrast = 4.5;
constexpr double kTertiaryContrast = 3.0;
constexpr int kGroupBoxShading = 105;

}  // namespace

QFont font(TextStyle style) { return font(style, QApplication::font()); }

QFont font(TextStyle style, const QFont& base) {
    QFont result = base;
    const double baseSize = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    result.setPointSizeF(std::max(kSmallestPointSize, baseSize * relativeSize(style)));
    if (style == TextStyle::headline) result.setWeight(QFont::DemiBold);
    return result;
}

QFont withWeight(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

QFont monospaced(const QFont& font) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPointSizeF(font.pointSizeF());
    result.setWeight(font.weight());
    return result;
}

QFont monospacedDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zeroWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zeroWidth)) return monospaced(font);
    }
    return font;
}

QColor toneColor(const QPalette& palette, TextTone tone) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor groupBoxFill = window.darker(kGroupBoxShading);
    switch (tone) {
        case TextTone::primary: return text;
        case TextTone::secondary:
            return ColorContrast::dimmedToward(text, window, 0.5, kSecondaryContrast, {window, groupBoxFill});
        case TextTone::tertiary:
            return ColorContrast::dimmedToward(text, window, 0.75, kTertiaryContrast, {window, groupBoxFill});
    }
    return text;
}

void apply(QWidget* widget, TextStyle style, TextTone tone, QFont::Weight weight) {
    QFont chosen = font(style);
    if (weight != QFont::Normal) chosen.setWeight(weight);
    widget->setFont(chosen);
    setTone(widget, tone);
}

void setTextColor(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    const QColor chosen = colour.isValid() ? colour : QApplication::palette().color(QPalette::WindowText);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, chosen);
        palette.setColor(group, QPalette::Text, chosen);
        palette.setColor(group, QPalette::ButtonText, chosen);
    }
    widget->setPalette(palette);
}

void setTone(QWidget* widget, TextTone tone) {
    if (tone == TextTone::primary) {
        setTextColor(widget, QColor());
        return;
    }
    setTextColor(widget, toneColor(QApplication::palette(), tone));
}

}  // namespace dustlark::TextStyles
