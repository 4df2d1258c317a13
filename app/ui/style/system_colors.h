// The platform's named colours that the window uses besides the brand colours:
// the blue, orange, green and red of the system palette (light appearance).
#pragma once

#include <QColor>

namespace dustlark::SystemColors {

inline QColor blue() { return QColor(0, 122, 255); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor green() { return QColor(52, 199, 89); }
inline QColor red() { return QColor(255, 59, 48); }

}  // namespace dustlark::SystemColors
