/*
 * Draws a flat line one unit high in the palette's Midlight colour.
 */
#include "app/ui/controls/divider.h"

namespace dustlark {

Divider::Divider(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
    setForegroundRole(QPalette::Midlight);
    setFixedHeight(1);
}

}  // namespace dustlark
