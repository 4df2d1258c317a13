#include "core/maintenance/weekly_schedule.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace dustlark {
namespace {

std::string shortTime(int hour, int minute, const icu::Locale& locale) {
    // The time of day is formatted in UTC from a moment that is that many
    // minutes past midnight, so no time-zone change can move or skip it.
    // Hours and minutes out of range roll over into the neighbouring days.
    const std::int64_t minutesOfDay = std::int64_t{hour} * 60 + minute;
    const UDate moment = static_cast<UDate>(minutesOfDay) * 60'000.0;
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!formatter) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "%02d:%02d", hour, minute);
        return fallback;
    }
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    icu::UnicodeString text;
    formatter->format(moment, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace

WeeklySchedule::WeeklySchedule(MaintenanceWeekday weekday_, int hour_, int minute_)
    : weekday(weekday_), hour(std::clamp(hour_, 0, 23)), minute(std::clamp(minute_, 0, 59)) {}

std::string WeeklySchedule::displayText() const {
    return std::string(title(weekday)) + " at " + shortTime(hour, minute, icu::Locale::getDefault());
}

std::string WeeklySchedule::displayText(std::string_view localeIdentifier) const {
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    return std::string(title(weekday)) + " at " + shortTime(hour, minute, locale);
}

}  // namespace dustlark
