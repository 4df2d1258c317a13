#include "core/records/utf8_text.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace dustlark {

namespace {

constexpr std::size_t largestText = std::numeric_limits<std::int32_t>::max();

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 character;
        U8_NEXT(data, offset, length, character);
        if (character < 0) return false;
    }
    return true;
}

}  // namespace

std::string decodedUTF8(std::string_view bytes) {
    // ICU counts in 32-bit lengths; no path or argument comes near that.
    if (bytes.size() > largestText) bytes = bytes.substr(0, largestText);
    // Almost every text read is valid already; only the rest pays for the
    // round trip through UTF-16, which puts U+FFFD in place of each maximal
    // invalid subsequence.
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

}  // namespace dustlark
