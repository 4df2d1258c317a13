/*
 * Pins the text form of UTC dates in both directions: dates are written with whole seconds or
 * three fraction digits, and text is read back to a date or to no value. Both tests build their
 * expected dates with the same helper from calendar fields, so no expected value depends on the
 * formatter or the parser.
 */
#include "core/records/iso8601_date_text.h"

#include <gtest/gtest.h>

namespace dustlark {
namespace {

using namespace std::chrono;

Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds fraction = nanoseconds{0}) {
    // The sum is cast to the tick of Date, dropping finer digits, so an expected value holds no
    // more precision than Date can store.
    return Date{} + duration_cast<Date::duration>(sys_days{year{y} / mo / d}.time_since_epoch() + hours{h} +
                                                  minutes{mi} + seconds{s} + fraction);
}

TEST(ISO8601DateTextTest, WritesUTCWithTheZoneLetterCuttingFractions) {
    EXPECT_EQ(ISO8601DateText::string(utc(2025, 3, 2, 10, 0, 4)), "2025-03-02T10:00:04Z");
    EXPECT_EQ(ISO8601DateText::string(utc(2025, 3, 2, 10, 0, 4, milliseconds{999})), "2025-03-02T10:00:04Z");
    // This moment is half a second before the epoch, so cutting toward zero would give
    // 1970-01-01T00:00:00Z. The seconds must be rounded down instead.
    EXPECT_EQ(ISO8601DateText::string(utc(1969, 12, 31, 23, 59, 59, milliseconds{500})), "1969-12-31T23:59:59Z");
    EXPECT_EQ(ISO8601DateText::stringWithMilliseconds(utc(2026, 12, 17, 10, 0, 0, microseconds{250'999})),
              "2026-12-17T10:00:00.250Z");
    EXPECT_EQ(ISO8601DateText::stringWithMilliseconds(utc(2026, 12, 17, 10, 0, 0)), "2026-12-17T10:00:00.000Z");
}

TEST(ISO8601DateTextTest, ReadsUTCTextWithOrWithoutAFraction) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    // A fraction of one, three or nine digits is read; a bare point or ten digits is refused. The
    // year 9999 is well formed and still gives no value.
    const Case cases[] = {
        {"2026-12-17T10:00:00.250Z", utc(2026, 12, 17, 10, 0, 0, milliseconds{250})},
        {"2026-12-17T10:00:00Z", utc(2026, 12, 17, 10, 0, 0)},
        {"2026-12-17T10:00:00.5Z", utc(2026, 12, 17, 10, 0, 0, milliseconds{500})},
        {"2026-12-17T10:00:00.123456789Z", utc(2026, 12, 17, 10, 0, 0, nanoseconds{123456789})},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01T10:60:00Z", std::nullopt},
        {"2025-01-01 10:00:00Z", std::nullopt},
        {"2025-01-01T10:00:00", std::nullopt},
        {"2025-01-01T10:00:00+01:00", std::nullopt},
        {"2025-01-01T10:00:00.Z", std::nullopt},
        {"2025-01-01T10:00:00.1234567890Z", std::nullopt},
        {"2025-1-01T10:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ISO8601DateText::date(c.text), c.date) << c.text;
}

}  // namespace
}  // namespace dustlark
