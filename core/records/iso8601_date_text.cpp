/*
 * Converts between time points and UTC text by splitting a moment into a calendar day and a time
 * of day, or joining them again. Both writers share one formatter, and the reader checks shape,
 * digits and ranges before it does any arithmetic.
 */
#include "core/records/iso8601_date_text.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace dustlark::ISO8601DateText {
namespace {

using namespace std::chrono;

std::string dateAndTime(Date date) {
    // Flooring keeps the time of day from going negative before 1970: half a second before the
    // epoch becomes 23:59:59 on 31 December 1969.
    const auto secondsSinceEpoch = floor<seconds>(date);
    const auto day = floor<days>(secondsSinceEpoch);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{secondsSinceEpoch - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

// The number that the digits text[from, from + count) spell, or -1 when one
// of them is not a digit.
int digitsValue(std::string_view text, std::size_t from, std::size_t count) {
    // The caller must keep the range inside the text and at most nine digits long; 999,999,999
    // still fits an int.
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string string(Date date) { return dateAndTime(date) + "Z"; }

std::string stringWithMilliseconds(Date date) {
    // Both floors go downwards, so the difference lies between 0 and 999 even before 1970: at
    // -0.25 s it is -250 ms minus -1000 ms, which gives ".750".
    const auto milliseconds = floor<std::chrono::milliseconds>(date) - floor<seconds>(date);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(milliseconds.count()));
    return dateAndTime(date) + fraction + "Z";
}

std::optional<Date> date(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS is 19 characters; then an optional fraction, then Z.
    if (text.size() < 20 || text.back() != 'Z') return std::nullopt;
    // The length check above makes these fixed positions valid to index.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int yearValue = digitsValue(text, 0, 4);
    const int monthValue = digitsValue(text, 5, 2);
    const int dayValue = digitsValue(text, 8, 2);
    const int hourValue = digitsValue(text, 11, 2);
    const int minuteValue = digitsValue(text, 14, 2);
    const int secondValue = digitsValue(text, 17, 2);
    if (yearValue < 0 || monthValue < 0 || dayValue < 0 || hourValue < 0 || minuteValue < 0 || secondValue < 0) {
        return std::nullopt;
    }
    // Second 60 is refused, so a leap second does not parse.
    if (hourValue > 23 || minuteValue > 59 || secondValue > 59) return std::nullopt;

    std::int64_t fractionNanoseconds = 0;
    // The 20 counts the 19 fixed characters and the Z. ".250" leaves 4, thus 3 digits; a lone
    // point leaves 1 and is refused for having none.
    const std::size_t fractionLength = text.size() - 20;
    if (fractionLength > 0) {
        const std::size_t digitCount = fractionLength - 1;
        if (text[19] != '.' || digitCount < 1 || digitCount > 9) return std::nullopt;
        const int fractionValue = digitsValue(text, 20, digitCount);
        if (fractionValue < 0) return std::nullopt;
        fractionNanoseconds = fractionValue;
        // Scales to nanoseconds by the digits that are absent: ".25" reads as 25 and is multiplied
        // by ten seven times, giving 250,000,000.
        for (std::size_t i = digitCount; i < 9; ++i) fractionNanoseconds *= 10;
    }

    const year_month_day ymd{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                             day{static_cast<unsigned>(dayValue)}};
    // Refuses days the calendar lacks, such as 30 February, month 13 or day 0.
    if (!ymd.ok()) return std::nullopt;
    const std::int64_t secondsSinceEpoch = std::int64_t{sys_days{ymd}.time_since_epoch().count()} * 86400 +
                                           hourValue * 3600 + minuteValue * 60 + secondValue;
    // `Date` counts nanoseconds in 64 bits: about 292 years either side of 1970.
    constexpr std::int64_t limit = duration_cast<seconds>(Date::duration::max()).count() - 1;
    // Checked in whole seconds before the conversion to nanoseconds could overflow; the one second
    // taken off the limit leaves room for the fraction.
    if (secondsSinceEpoch > limit || secondsSinceEpoch < -limit) return std::nullopt;
    return Date{} + duration_cast<Date::duration>(seconds{secondsSinceEpoch} + nanoseconds{fractionNanoseconds});
}

}  // namespace dustlark::ISO8601DateText
