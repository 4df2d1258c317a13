/*
 * Chooses between a bright and a deep shade by comparing the luminance of the palette's active
 * text and window colours. Nothing is cached, so a changed palette takes effect on the next call.
 */
#include "app/ui/style/system_colors.h"

#include "app/ui/style/color_contrast.h"

namespace dustlark::SystemColors {
namespace {

// A dark palette draws light text on a dark window.
bool isDark(const QPalette& palette) {
    // Equal luminances count as a light palette, because the comparison is strict.
    return ColorContrast::relativeLuminance(palette.color(QPalette::Active, QPalette::WindowText)) >
           ColorContrast::relativeLuminance(palette.color(QPalette::Active, QPalette::Window));
}

}  // namespace

QColor orange(const QPalette& palette) { return isDark(palette) ? QColor(255, 149, 0) : QColor(163, 76, 0); }

QColor green(const QPalette& palette) { return isDark(palette) ? QColor(52, 199, 89) : QColor(30, 113, 51); }

QColor red(const QPalette& palette) { return isDark(palette) ? QColor(255, 123, 99) : QColor(192, 28, 40); }

}  // namespace dustlark::SystemColors
