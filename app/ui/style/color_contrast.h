// Contrast between a text colour and the colour it is drawn on, as the Web
// Content Accessibility Guidelines measure it: the ratio of the lighter
// colour's relative luminance plus 0.05 to the darker one's plus 0.05, from
// 1:1 (no difference) to 21:1 (black on white).
#pragma once

#include <QColor>

#include <initializer_list>

namespace dustlark::ColorContrast {

double relativeLuminance(const QColor& colour);
double ratio(const QColor& first, const QColor& second);

// The text colour moved toward the background by at most `share` (0 keeps
// the text, 1 gives the background), no further than keeps at least
// `minimumRatio` against every one of the backgrounds.
QColor dimmedToward(const QColor& text, const QColor& background, double share, double minimumRatio,
                    std::initializer_list<QColor> backgrounds);

}  // namespace dustlark::ColorContrast
