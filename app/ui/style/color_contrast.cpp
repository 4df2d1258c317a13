/*
 * Measures contrast from relative luminance and uses it to find how far a text colour can be
 * dimmed.
 */
#include "app/ui/style/color_contrast.h"

#include <algorithm>
#include <cmath>

namespace dustlark::ColorContrast {
namespace {

double linear(double channel) {
    // Undoes the sRGB encoding, since luminance adds up light and not stored channel values: 0.5
    // becomes about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& text, const QColor& background, double share) {
    const auto channel = [share](int from, int to) {
        return static_cast<int>(std::lround(from + (to - from) * share));
    };
    return {channel(text.red(), background.red()), channel(text.green(), background.green()),
            channel(text.blue(), background.blue())};
}

constexpr double kShareStep = 0.01;

}  // namespace

double relativeLuminance(const QColor& colour) {
    // Converting first gives colours stored as HSV or CMYK proper red, green and blue parts.
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor dimmedToward(const QColor& text, const QColor& background, double share, double minimumRatio,
                    std::initializer_list<QColor> backgrounds) {
    const auto readable = [&](const QColor& colour) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
                           [&](const QColor& under) { return ratio(colour, under) >= minimumRatio; });
    };
    // The search goes from the strongest dimming to the weakest. For black on white alone at 4.5,
    // a share of 0.5 gives grey 128 at about 3.95:1; the first to pass is 0.46 with grey 117.
    for (double tried = share; tried > 0; tried -= kShareStep) {
        const QColor colour = mixed(text, background, tried);
        if (readable(colour)) return colour;
    }
    // With no passing share the text comes back undimmed, even if it misses the ratio itself.
    return text.toRgb();
}

}  // namespace dustlark::ColorContrast
