/*
 * Breaks a paragraph into lines with QTextLayout, without drawing it, and reports where each line
 * starts and how long it is.
 */
#include "app/ui/controls/text_wrapping.h"

#include <QTextLayout>

namespace dustlark::TextWrapping {

QList<LineRange> lines(const QString& paragraph, const QFont& font, int width) {
    QList<LineRange> ranges;
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the range is
        // read.
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return ranges;
}

}  // namespace dustlark::TextWrapping
