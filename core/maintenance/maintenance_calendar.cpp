#include "core/maintenance/maintenance_calendar.h"

#include "core/platform/system_time_zone.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace dustlark {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;

// The day searches look at most this many days ahead; a weekday recurs
// within seven, the rest is room for days that a zone change shortened.
constexpr int searchDays = 15;

UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::floor<milliseconds>(date).time_since_epoch().count());
}

std::optional<Date> fromUDate(UDate moment) {
    // `Date` counts nanoseconds in 64 bits.
    constexpr double limit = 9.2e15;
    if (!std::isfinite(moment) || std::fabs(moment) >= limit) return std::nullopt;
    return Date{} + milliseconds{static_cast<std::int64_t>(moment)};
}

void applyWallTimeRules(icu::Calendar& calendar) {
    calendar.setLenient(true);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
}

// The moment at the given wall time on the local day with that Julian day
// number, under the calendar's wall-time rules.
std::optional<Date> wallTime(icu::Calendar& calendar, int32_t julianDay, int hour, int minute, int second) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.clear();
    calendar.set(UCAL_JULIAN_DAY, julianDay);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate moment = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moment);
}

}  // namespace

struct MaintenanceCalendar::Impl {
    std::unique_ptr<icu::Calendar> calendar;
    // Whether the questions take the system's wall clock instead of the
    // calendar's own zone.
    bool followsSystemClock = false;

    // A working copy for one question about moments from `from` to `to`, or
    // nullptr when there is no calendar.
    std::unique_ptr<icu::Calendar> copy(Date from, Date to) const {
        if (!calendar) return nullptr;
        std::unique_ptr<icu::Calendar> working(calendar->clone());
        if (working && followsSystemClock) {
            std::unique_ptr<icu::TimeZone> zone = systemTimeZone(from, to);
            if (!zone) return nullptr;
            working->adoptTimeZone(zone.release());
        }
        return working;
    }
};

MaintenanceCalendar::MaintenanceCalendar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    if (impl_->calendar) applyWallTimeRules(*impl_->calendar);
}

MaintenanceCalendar MaintenanceCalendar::current() {
    // The zone comes from the C library, the way every other local time of
    // the system does: ICU's default zone misreads some forms of TZ.
    readSystemTimeZone();
    UErrorCode status = U_ZERO_ERROR;
    auto impl = std::make_unique<Impl>();
    impl->calendar.reset(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) impl->calendar.reset();
    impl->followsSystemClock = true;
    return MaintenanceCalendar(std::move(impl));
}

MaintenanceCalendar::MaintenanceCalendar(std::string_view localeIdentifier, std::string_view timeZoneIdentifier)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZoneIdentifier.data(), static_cast<int32_t>(timeZoneIdentifier.size()))));
    impl_->calendar.reset(icu::Calendar::createInstance(zone, locale, status));  // adopts the zone
    if (U_FAILURE(status)) impl_->calendar.reset();
    if (impl_->calendar) applyWallTimeRules(*impl_->calendar);
}

MaintenanceCalendar::MaintenanceCalendar(MaintenanceCalendar&&) noexcept = default;
MaintenanceCalendar& MaintenanceCalendar::operator=(MaintenanceCalendar&&) noexcept = default;
MaintenanceCalendar::~MaintenanceCalendar() = default;

std::optional<Date> MaintenanceCalendar::startOfWeek(Date date) const {
    std::unique_ptr<icu::Calendar> calendar = impl_ ? impl_->copy(date - days{9}, date + days{2}) : nullptr;
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    const int32_t weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    const int32_t julianDay = calendar->get(UCAL_JULIAN_DAY, status);
    const int32_t firstWeekday = calendar->getFirstDayOfWeek(status);
    if (U_FAILURE(status)) return std::nullopt;
    const int32_t daysIntoWeek = (weekday - firstWeekday + 7) % 7;
    return wallTime(*calendar, julianDay - daysIntoWeek, 0, 0, 0);
}

std::optional<Date> MaintenanceCalendar::addingWeeks(int weeks, Date date) const {
    // `Date` spans about 292 years either side of 1970; more weeks leave it.
    if (weeks < -16'000 || weeks > 16'000) return std::nullopt;
    const Date moved = date + days{7} * weeks;
    std::unique_ptr<icu::Calendar> calendar =
        impl_ ? impl_->copy(std::min(date, moved) - days{2}, std::max(date, moved) + days{2}) : nullptr;
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    calendar->add(UCAL_WEEK_OF_YEAR, weeks, status);
    const UDate moment = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moment);
}

std::optional<Date> MaintenanceCalendar::nextDate(Date after, WeekdayAndTime components) const {
    std::unique_ptr<icu::Calendar> calendar =
        impl_ ? impl_->copy(after - days{2}, after + days{searchDays + 2}) : nullptr;
    if (!calendar || components.weekday < 1 || components.weekday > 7) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(after), status);
    const int32_t firstWeekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    const int32_t firstJulianDay = calendar->get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    for (int32_t day = 0; day < searchDays; ++day) {
        if ((firstWeekday - 1 + day) % 7 + 1 != components.weekday) continue;
        const std::optional<Date> candidate =
            wallTime(*calendar, firstJulianDay + day, components.hour, components.minute, components.second);
        if (!candidate) return std::nullopt;
        if (*candidate > after) return candidate;
    }
    return std::nullopt;
}

std::optional<Date> MaintenanceCalendar::onSameDay(Date day, int hour, int minute, int second) const {
    // Hours, minutes and seconds out of their ranges may carry into the
    // neighbouring days.
    std::unique_ptr<icu::Calendar> calendar = impl_ ? impl_->copy(day - days{3}, day + days{3}) : nullptr;
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(day), status);
    const int32_t julianDay = calendar->get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return wallTime(*calendar, julianDay, hour, minute, second);
}

}  // namespace dustlark
