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
        {"end\xe2\x82", "end\uFFFD"},           // cut-off sequence: one replacement
        {"\xc0\xaf", "\uFFFD\uFFFD"},           // over-long form
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodedUTF8(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace dustlark
