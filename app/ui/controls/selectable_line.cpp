/*
 * Turns a line edit into label-like text: the constructor takes away editing, frame and
 * background, and the size hints follow the font and the text.
 */
#include "app/ui/controls/selectable_line.h"

#include <QFontMetrics>

namespace dustlark {

SelectableLine::SelectableLine(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
}

void SelectableLine::setLine(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    // setText leaves the cursor at the end, which would scroll a long text to its tail; position 0
    // brings the beginning back into view.
    setCursorPosition(0);
    setAccessibleName(text);
}

QSize SelectableLine::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 2};
}

QSize SelectableLine::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {40, metrics.height() + 2};
}

}  // namespace dustlark
