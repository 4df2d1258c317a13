/*
 * Turns arbitrary bytes into valid UTF-8, either by replacing what is invalid or by escaping it so
 * that nothing is lost. Decoding checks the whole text first and rewrites it only when the check
 * fails. The two escaping functions share one loop that takes a byte or a whole character at a
 * time and differ only in how they treat bidirectional controls.
 */
#include "core/records/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace dustlark {

namespace {

// The largest length that still fits the signed 32-bit offsets used by ICU and by isValidUTF8,
// which casts without a check of its own.
constexpr std::size_t largestText = std::numeric_limits<std::int32_t>::max();

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 character;
        // Moves offset past the sequence it read and sets a negative character when that sequence
        // is ill-formed.
        U8_NEXT(data, offset, length, character);
        if (character < 0) return false;
    }
    return true;
}

}  // namespace

// A cut at the limit can split a character; its remaining bytes are then invalid and become
// U+FFFD.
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

namespace {

enum class BidiControls { kept, escaped };

std::string escaped(std::string_view bytes, BidiControls bidiControls) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(bytes.size());
    auto escapeByte = [&line](unsigned char byte) {
        line += "\\x";
        // High four bits first, then the low four: 0x1B gives "\x1B".
        line += hexDigits[byte >> 4];
        line += hexDigits[byte & 0x0F];
    };
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::uint8_t byte = data[offset];
        // Doubling the backslash keeps the output unambiguous: the four typed characters \x1B come
        // out as \\x1B, the single byte 0x1B as \x1B.
        if (byte == '\\') {
            line += "\\\\";
            ++offset;
            continue;
        }
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            line += '\\';
            line += byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
            ++offset;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            escapeByte(byte);
            ++offset;
            continue;
        }
        if (byte < 0x80) {
            line += static_cast<char>(byte);
            ++offset;
            continue;
        }
        // One whole character when the bytes here form a valid sequence.
        const std::size_t rest = std::min<std::size_t>(bytes.size() - offset, 4);
        std::int32_t length = 0;
        UChar32 character;
        U8_NEXT(data + offset, length, static_cast<std::int32_t>(rest), character);
        if (character < 0) {
            // Only one byte is consumed, so the next one is judged afresh: E2 82 41 becomes
            // "\xE2\x82A", with the valid "A" kept.
            escapeByte(byte);
            ++offset;
        } else if (character <= 0x9F) {
            // ASCII was handled above, so these are U+0080 to U+009F, two bytes each: U+0085 gives
            // "\xC2\x85", the bytes rather than the code point.
            for (std::int32_t index = 0; index < length; ++index) escapeByte(data[offset + index]);
            offset += static_cast<std::size_t>(length);
        } else if (bidiControls == BidiControls::escaped && u_hasBinaryProperty(character, UCHAR_BIDI_CONTROL)) {
            line += "\\u";
            // Four digits are enough because the bidirectional controls all lie below U+10000. For
            // U+202E the shifts 12, 8, 4 and 0 pick 2, 0, 2 and E.
            for (int shift = 12; shift >= 0; shift -= 4) line += hexDigits[(character >> shift) & 0x0F];
            offset += static_cast<std::size_t>(length);
        } else {
            line.append(bytes.substr(offset, static_cast<std::size_t>(length)));
            offset += static_cast<std::size_t>(length);
        }
    }
    return line;
}

}  // namespace

std::string escapedSingleLine(std::string_view bytes) { return escaped(bytes, BidiControls::kept); }

std::string escapedDisplayLine(std::string_view bytes) { return escaped(bytes, BidiControls::escaped); }

}  // namespace dustlark
