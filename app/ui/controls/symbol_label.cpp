/*
 * Renders a named symbol to a square pixmap, alone or beside a text. The setters of SymbolImage
 * store a changed value and draw again through render; SymbolLabel passes its calls on to its two
 * children and resizes the symbol whenever it sets the text's font. An invalid tint stands for the
 * palette's text colour, looked up at each render.
 */
#include "app/ui/controls/symbol_label.h"

#include "app/ui/style/symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>

namespace dustlark {

SymbolImage::SymbolImage(const QString& symbol, int size, const QColor& tint, QWidget* parent)
    : PlainLabel(QString(), parent), symbol_(symbol), size_(size), tint_(tint) {
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QString());
    render();
}

void SymbolImage::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    render();
}

void SymbolImage::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    render();
}

void SymbolImage::setSymbolSize(int size) {
    if (size == size_) return;
    size_ = size;
    render();
}

void SymbolImage::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A valid tint does not depend on the palette, so only an untinted symbol has to be drawn
    // again.
    if (event->type() == QEvent::PaletteChange && !tint_.isValid()) render();
}

void SymbolImage::render() {
    setFixedSize(size_, size_);
    if (symbol_.isEmpty()) {
        clear();
        return;
    }
    const QColor colour = tint_.isValid() ? tint_ : palette().color(QPalette::WindowText);
    // The device pixel ratio gives the pixmap enough pixels to stay sharp on a scaled screen.
    setPixmap(Symbols::icon(symbol_, colour).pixmap(QSize(size_, size_), devicePixelRatioF()));
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent), image_(new SymbolImage(symbol)), text_(new PlainLabel(text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // Both labels were made without a parent; this widget's layout gives them one, and with it
    // their owner.
    row->addWidget(image_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    setTextStyle(style);
}

void SymbolLabel::setText(const QString& text) { text_->setText(text); }

QString SymbolLabel::text() const { return text_->text(); }

void SymbolLabel::setSymbol(const QString& symbol) { image_->setSymbol(symbol); }

void SymbolLabel::setColor(const QColor& colour) {
    TextStyles::setTextColor(text_, colour);
    image_->setTint(colour);
}

void SymbolLabel::setTone(TextTone tone) {
    TextStyles::setTone(text_, tone);
    // In the primary tone the symbol stays untinted and so follows later palette changes; another
    // tone fixes the colour that the palette gives now.
    image_->setTint(tone == TextTone::primary ? QColor() : TextStyles::toneColor(palette(), tone));
}

void SymbolLabel::setSymbolTint(const QColor& tint) { image_->setTint(tint); }

void SymbolLabel::setTextStyle(TextStyle style, QFont::Weight weight) {
    QFont font = TextStyles::font(style);
    // Normal, the default argument, leaves the style's own weight in place, so it cannot make a
    // bolder style lighter.
    if (weight != QFont::Normal) font.setWeight(weight);
    setTextFont(font);
}

void SymbolLabel::setTextFont(const QFont& font) {
    text_->setFont(font);
    fitSymbolToText();
}

QColor SymbolLabel::textColor() const { return text_->palette().color(QPalette::WindowText); }

void SymbolLabel::fitSymbolToText() { image_->setSymbolSize(QFontMetrics(text_->font()).height()); }

}  // namespace dustlark
