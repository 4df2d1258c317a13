// The window's text styles: fonts derived from the application font in the
// proportions of the named styles (body = the application font), and the
// dimmed text colours for secondary and tertiary text, readable on the window.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace dustlark {

enum class TextStyle { title2, title3, headline, body, callout, caption, caption2 };

// How strongly a text stands out: the palette's window text colour, or that
// colour dimmed toward the window's as far as keeps a contrast of 4.5:1
// (secondary) or 3:1 (tertiary) against the window and a group box's inside.
enum class TextTone { primary, secondary, tertiary };

namespace TextStyles {

// The font of a style, derived from `base` (the application font by default).
QFont font(TextStyle style);
QFont font(TextStyle style, const QFont& base);

QFont withWeight(QFont font, QFont::Weight weight);
// The same size in the system's fixed-pitch family, for paths and locations.
QFont monospaced(const QFont& font);
// Figures of equal width: the font itself when its ten digits already share
// one width (DejaVu Sans, Noto Sans and most sans families draw tabular figures
// by default), otherwise the fixed-pitch family at the same size and weight.
QFont monospacedDigits(const QFont& font);

QColor toneColor(const QPalette& palette, TextTone tone);

// Sets the widget's font and text colour in one step.
void apply(QWidget* widget, TextStyle style, TextTone tone = TextTone::primary, QFont::Weight weight = QFont::Normal);
// Colours the widget's text; an invalid colour restores the palette's.
void setTextColor(QWidget* widget, const QColor& colour);
void setTone(QWidget* widget, TextTone tone);

}  // namespace TextStyles
}  // namespace dustlark
