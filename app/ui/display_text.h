// How the window shows a path, a name or a sentence that may hold one: on one
// line, with control characters and the characters that reorder text written
// as visible escapes ("\n", "\x1B", "\u202E"), the forms the maintenance log
// uses. What the window does with a path always uses the real one.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace dustlark {

QString displayLine(std::string_view text);
QString displayLine(const QString& text);
// A message whose line breaks are meant (a list of failures, one a line):
// each line as displayLine, the breaks kept.
QString displayLines(std::string_view text);

}  // namespace dustlark
