/*
 * Checks how sizes written in free text become byte counts. Each test walks a table of texts, one
 * expecting the first size and the other the last. An empty optional means no usable size, which
 * keeps it distinct from a real zero.
 */
#include "core/scanning/human_byte_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dustlark {
namespace {

struct SizeCase {
    std::string text;
    std::optional<std::int64_t> bytes;
};

TEST(HumanByteParserTest, ParsesTheFirstSizeInDecimalUnits) {
    // Fractions of a byte are cut off: 1.2345 kB is 1234.5 and gives 1234. The ceiling is
    // std::int64_t, about 9.22e18, so 9200000 TB fits while 9300000 TB yields nothing.
    const SizeCase cases[] = {
        {"1.5 GB", 1'500'000'000},
        {"1.5GB", 1'500'000'000},
        {"1.5 gb", 1'500'000'000},
        {"1.5 gB", 1'500'000'000},
        {"1.5\tGb", 1'500'000'000},
        {"1.5\u00a0GB", 1'500'000'000},  // tools that print a non-breaking space
        {"12 kB", 12'000},
        {"7 MB", 7'000'000},
        {"2 TB", 2'000'000'000'000},
        {"1.2345 kB", 1'234},
        {"0.4 B", 0},
        {"10 bytes", 10},
        {"3 KiB", std::nullopt},
        {"Cache size: 845.2 MB", 845'200'000},
        {"1.2GB (45%)", 1'200'000'000},
        {"1 MB, then 2 GB", 1'000'000},
        {"no digits here", std::nullopt},
        {"42", std::nullopt},
        {"", std::nullopt},
        {"9200000 TB", 9'200'000'000'000'000'000},
        {"9300000 TB", std::nullopt},
        {"99999999999999999999999 TB", std::nullopt},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(HumanByteParser::parse(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(HumanByteParserTest, LastValueReadsTheLastSize) {
    // A later number with an unaccepted unit doesn't hide an earlier size: 3 KiB is passed over
    // and 1.5GB wins.
    const SizeCase cases[] = {
        {"Images 1 MB\nBuild Cache 2.3 GB", 2'300'000'000},
        {"only 12 kB here", 12'000},
        {"1.5GB and 3 KiB", 1'500'000'000},
        {"no size", std::nullopt},
        {"Total reclaimed space: 0B", 0},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(HumanByteParser::lastValue(c.text), c.bytes) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace dustlark
