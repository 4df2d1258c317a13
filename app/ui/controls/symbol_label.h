// Symbols on screen: SymbolImage draws one symbol at a size and colour;
// SymbolLabel is a symbol followed by a text, both in one colour unless the
// symbol is tinted on its own.
#pragma once

#include "app/ui/controls/plain_label.h"
#include "app/ui/style/text_styles.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace dustlark {

class SymbolImage : public PlainLabel {
    Q_OBJECT
public:
    explicit SymbolImage(const QString& symbol = QString(), int size = 16, const QColor& tint = QColor(),
                         QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    void setSymbolSize(int size);
    const QString& symbol() const { return symbol_; }
    const QColor& tint() const { return tint_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QString symbol_;
    int size_;
    QColor tint_;
};

class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QString& text, TextStyle style = TextStyle::body,
                QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return image_->symbol(); }
    // Colours the symbol and the text; an invalid colour gives the palette's.
    void setColor(const QColor& colour);
    void setTone(TextTone tone);
    // Colours the symbol alone.
    void setSymbolTint(const QColor& tint);
    void setTextStyle(TextStyle style, QFont::Weight weight = QFont::Normal);
    void setTextFont(const QFont& font);
    const QColor& symbolTint() const { return image_->tint(); }
    QColor textColor() const;

    QLabel* textLabel() const { return text_; }
    SymbolImage* image() const { return image_; }

private:
    void fitSymbolToText();
    SymbolImage* image_;
    QLabel* text_;
};

}  // namespace dustlark
