/*
 * Checks the steps that take a small file from disk to text or parsed JSON: the read, the UTF-8
 * check, the trimming of white space and the parse. Input that is refused gives an empty optional,
 * which the cases compare with std::nullopt. The file cases work in a ScratchHome, while the
 * others pass their text in directly.
 */
#include "core/developer_rules/tool_file_reading.h"

#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace dustlark {
namespace {

using testing::ScratchHome;

TEST(ToolFileReadingTest, ReadsOnlySmallRegularFiles) {
    ScratchHome home;
    using ToolFileReading::maximumFileBytes;
    using ToolFileReading::readSmallFile;
    EXPECT_EQ(readSmallFile(home.writeText("small", "hello")), "hello");
    EXPECT_EQ(readSmallFile(home.writeText("empty", "")), "");
    // The limit is inclusive: exactly maximumFileBytes are read whole, while one byte more gives
    // nothing rather than a shortened text.
    EXPECT_EQ(readSmallFile(home.makeFile("limit", maximumFileBytes))->size(), maximumFileBytes);
    EXPECT_EQ(readSmallFile(home.makeFile("over", maximumFileBytes + 1)), std::nullopt);
    EXPECT_EQ(readSmallFile(home.makeSymlink("link", home.path("small"))), "hello");
    EXPECT_EQ(readSmallFile(home.makeFolder("folder")), std::nullopt);
    EXPECT_EQ(readSmallFile(home.path("missing")), std::nullopt);
    // Reading this device to its end would never return, so the refusal has to come from its kind
    // or from a bound on the read.
    EXPECT_EQ(readSmallFile("/dev/zero"), std::nullopt);
    // A named pipe without a writer must neither block nor be read.
    ASSERT_EQ(::mkfifo(home.path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(readSmallFile(home.path("pipe")), std::nullopt);
}

TEST(ToolFileReadingTest, AcceptsOnlyWellFormedUTF8) {
    EXPECT_EQ(ToolFileReading::validUTF8("/Users/j\xc3\xb6rg/\xe2\x80\x94"), "/Users/j\xc3\xb6rg/\xe2\x80\x94");
    // Wrong forms in turn: a byte that UTF-8 never uses, a lead byte alone, an overlong form, a
    // surrogate, a value above U+10FFFF, and a stray continuation byte after good text.
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80"}) {
        EXPECT_EQ(ToolFileReading::validUTF8(bad), std::nullopt) << bad;
    }
}

TEST(ToolFileReadingTest, TrimsWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  /p/q \n", "/p/q"},
        {"\t\r\n/p q\r\n", "/p q"},
        {"\xc2\xa0/p\xe2\x80\xa8\xe3\x80\x80", "/p"},  // no-break space, line separator, ideographic space
        {" \n\t\x0b\x0c", ""},
        {"/p\xc3\xa9", "/p\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolFileReading::trimmingWhiteSpace(c.text), c.trimmed) << c.text;
}

TEST(ToolFileReadingTest, RefusesJSONNestedBeyondTheLimit) {
    const std::size_t limit = ToolFileReading::maximumJSONDepth;
    // A depth of 3 gives [[[]]], so at the depths used here the brackets balance and just the
    // limit can refuse the text.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NE(ToolFileReading::parseJSON(nested(limit)), std::nullopt);
    EXPECT_EQ(ToolFileReading::parseJSON(nested(limit + 1)), std::nullopt);
    EXPECT_EQ(ToolFileReading::parseJSON(nested(1'000'000)), std::nullopt);
    // Brackets inside texts, escaped quotes included, do not nest.
    const std::string text = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
    EXPECT_NE(ToolFileReading::parseJSON(text), std::nullopt);
    EXPECT_EQ(ToolFileReading::parseJSON("{\"a\":"), std::nullopt);
    EXPECT_EQ(ToolFileReading::parseJSON("[\"\xff\"]"), std::nullopt);
    EXPECT_EQ(ToolFileReading::parseJSON(""), std::nullopt);
}

}  // namespace
}  // namespace dustlark
