// The push button of the small control size: its text in the callout style,
// with an optional symbol before it.
#pragma once

#include <QPushButton>
#include <QString>

namespace dustlark {

class SmallButton : public QPushButton {
    Q_OBJECT
public:
    explicit SmallButton(const QString& text, const QString& symbol = QString(), QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, const QColor& tint = QColor());
};

}  // namespace dustlark
