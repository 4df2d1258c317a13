/*
 * Builds a push button of fixed size policy whose icon is scaled to its font, so the constructor
 * sets the font before the symbol.
 */
#include "app/ui/controls/small_button.h"

#include "app/ui/style/symbols.h"
#include "app/ui/style/text_styles.h"

#include <QFontMetrics>

namespace dustlark {

SmallButton::SmallButton(const QString& text, const QString& symbol, QWidget* parent) : QPushButton(text, parent) {
    setFont(TextStyles::font(TextStyle::callout));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!symbol.isEmpty()) setSymbol(symbol);
}

void SmallButton::setSymbol(const QString& symbol, const QColor& tint) {
    // A font height of 16 gives an icon 14 pixels square.
    const int size = QFontMetrics(font()).height() - 2;
    setIconSize(QSize(size, size));
    setIcon(symbol.isEmpty() ? QIcon() : Symbols::icon(symbol, tint));
}

}  // namespace dustlark
