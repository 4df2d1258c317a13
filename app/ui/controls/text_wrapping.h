// How the window wraps text that it lays out itself: at word boundaries, and
// anywhere inside a word too long for the line (a path without blanks).
#pragma once

#include <QFont>
#include <QList>
#include <QString>

namespace dustlark::TextWrapping {

struct LineRange {
    int start;
    int length;
};

// The lines one paragraph takes at `width` in `font`, as ranges of `text`.
QList<LineRange> lines(const QString& paragraph, const QFont& font, int width);

}  // namespace dustlark::TextWrapping
