// White space and line breaks as people read them: every Unicode space
// separator, tab, line feed, vertical tab, form feed, carriage return, next
// line (U+0085), line separator and paragraph separator.
#pragma once

#include <string>
#include <string_view>

namespace dustlark {

// True for the characters above.
bool isWhiteSpaceOrLineBreak(char32_t character);

// The text without white space and line breaks at both ends. Bytes that are
// not well-formed UTF-8 count as neither and are kept.
std::string trimmingWhiteSpaceAndLineBreaks(std::string_view text);

}  // namespace dustlark
