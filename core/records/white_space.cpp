/*
 * Trims blank characters from both ends of UTF-8 text by decoding forwards from the start, then
 * backwards from the end, until each scan meets a character that isn't blank.
 */
#include "core/records/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace dustlark {

bool isWhiteSpaceOrLineBreak(char32_t character) {
    const auto codePoint = static_cast<UChar32>(character);
    // The space separator category covers U+0020 and U+00A0 but not the control characters or the
    // line and paragraph separators, so those are listed by hand.
    return (codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
           codePoint == 0x2029 || u_charType(codePoint) == U_SPACE_SEPARATOR;
}

std::string trimmingWhiteSpaceAndLineBreaks(std::string_view text) {
    // Text too long for 32-bit offsets comes back untrimmed.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::string(text);
    const auto length = static_cast<std::int32_t>(text.size());
    const auto* units = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto isBlank = [](UChar32 character) {
        return character >= 0 && isWhiteSpaceOrLineBreak(static_cast<char32_t>(character));
    };
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 character;
        U8_NEXT(units, next, length, character);
        if (!isBlank(character)) break;
        start = next;
    }
    std::int32_t end = length;
    // Stopping at start keeps the scans from crossing: text of blanks only leaves start equal to
    // end and gives "".
    while (end > start) {
        std::int32_t previous = end;
        UChar32 character;
        U8_PREV(units, start, previous, character);
        if (!isBlank(character)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace dustlark
