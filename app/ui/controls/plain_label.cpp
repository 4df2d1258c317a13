/*
 * Fixes the label's format to plain text before giving it any text.
 */
#include "app/ui/controls/plain_label.h"

namespace dustlark {

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

}  // namespace dustlark
