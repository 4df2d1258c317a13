/*
 * Builds each colour on its first call and keeps it until the program ends, so the returned
 * references stay valid between calls.
 */
#include "app/ui/style/brand_style.h"

namespace dustlark::BrandStyle {

const QColor& accent() {
    static const QColor colour = QColor::fromRgbF(0.04F, 0.68F, 0.76F, 1.0F);
    return colour;
}

const QColor& verified() {
    static const QColor colour = QColor::fromRgbF(0.27F, 0.62F, 0.45F, 1.0F);
    return colour;
}

const QColor& warning() {
    static const QColor colour = QColor::fromRgbF(1.0F, 0.58F, 0.0F, 1.0F);
    return colour;
}

}  // namespace dustlark::BrandStyle
