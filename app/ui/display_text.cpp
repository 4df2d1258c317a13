/*
 * Escapes text for display through escapedDisplayLine(), either as one line or line by line.
 */
#include "app/ui/display_text.h"

#include "core/records/utf8_text.h"

#include <QStringList>

namespace dustlark {

QString displayLine(std::string_view text) { return QString::fromStdString(escapedDisplayLine(text)); }

QString displayLine(const QString& text) { return displayLine(text.toStdString()); }

QString displayLines(std::string_view text) {
    QStringList lines;
    // Empty pieces are kept: "a\n\nb" gives "a", "" and "b", and an empty text gives one empty
    // line.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines << displayLine(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace dustlark
