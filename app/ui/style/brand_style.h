// The three brand colours of the window. Every view takes them from here by
// name; all other colours are the platform's own (the palette and
// SystemColors).
#pragma once

#include <QColor>

namespace dustlark::BrandStyle {

// The prominent action: "Clean Now", the "Selected" card, the feedback sheet.
const QColor& accent();
// Verified and successful states: the enabled badge, protected locations,
// cleaned and planned report entries, the report box of the feedback sheet.
const QColor& verified();
// Partial and skipped report entries.
const QColor& warning();

}  // namespace dustlark::BrandStyle
