// The platform's named colours that the window uses besides the brand colours:
// the blue, orange, green and red of the system palette.
//
// Orange and green carry words (a blocked row's reason), and so does red (why
// feedback could not be sent), so they come in one shade for each kind of
// palette: on a light window a deep orange, green and red that read at 4.5:1
// or more on the window and inside group boxes, as the light desktop palettes
// draw warning and error text; on a dark window bright ones that read there.
// The red without a palette fills a destructive button and a failure's icon.
#pragma once

#include <QColor>
#include <QPalette>

namespace dustlark::SystemColors {

inline QColor blue() { return QColor(0, 122, 255); }
QColor orange(const QPalette& palette);
QColor green(const QPalette& palette);
inline QColor red() { return QColor(255, 59, 48); }
QColor red(const QPalette& palette);

}  // namespace dustlark::SystemColors
