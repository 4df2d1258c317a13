#include "core/records/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dustlark {
namespace {

TEST(UTF8TextTest, ReplacesEachInvalidSequence) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"/Users/zoë/Library/Caches", "/Users/zoë/Library/Caches"},
        {"a\0b"s, "a\0b"s},
        {"caf\xe9", "caf\uFFFD"},
        {"end\xe2\x82", "end\uFFFD"},            // cut-off sequence: one replacement
        {"\xc0\xaf", "\uFFFD\uFFFD"},            // over-long form
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodedUTF8(c.bytes), c.text);
    }
}

// Every byte is told, and the result is one line of valid UTF-8.
TEST(UTF8TextTest, EscapesIntoOneValidLine) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {"", ""},
        {"CLEANED: npm \u2014 Removed 1 file.", "CLEANED: npm \u2014 Removed 1 file."},
        {"/Users/zoë/Library/Caches/日本", "/Users/zoë/Library/Caches/日本"},
        {"one\n[2025-01-01T00:00:00Z] forged", "one\\n[2025-01-01T00:00:00Z] forged"},
        {"a\r\tb", "a\\r\\tb"},
        {"back\\slash", "back\\\\slash"},
        {"nul\0bell\a\x1B[2Jdel\x7F"s, "nul\\x00bell\\x07\\x1B[2Jdel\\x7F"},
        {"next\u0085line", "next\\xC2\\x85line"},  // a C1 control character, valid UTF-8
        {"caf\xe9", "caf\\xE9"},
        {"end\xe2\x82", "end\\xE2\\x82"},     // a cut-off sequence
        {"\xc0\xaf", "\\xC0\\xAF"},           // an over-long form
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // an encoded surrogate
    };
    for (const Case& c : cases) {
        const std::string line = escapedSingleLine(c.bytes);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(decodedUTF8(line), line) << "valid UTF-8";
    }
}

// On screen the characters that reorder text are told too; the log keeps them.
TEST(UTF8TextTest, DisplayLineAlsoEscapesBidirectionalControls) {
    struct Case {
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {"RTL\u202Etxt.exe", "RTL\\u202Etxt.exe"},
        {"\u2066a\u2069\u200E\u200F\u061C", "\\u2066a\\u2069\\u200E\\u200F\\u061C"},
        {"evil\nname.txt", "evil\\nname.txt"},
        {"\u05E9\u05DC\u05D5\u05DD/\u202Ab\u202Cc", "\u05E9\u05DC\u05D5\u05DD/\\u202Ab\\u202Cc"},
        {"caf\xe9", "caf\\xE9"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapedDisplayLine(c.bytes), c.line);
    EXPECT_EQ(escapedSingleLine("RTL\u202Etxt"), "RTL\u202Etxt");
}

}  // namespace
}  // namespace dustlark
