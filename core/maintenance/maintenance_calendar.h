// The calendar questions that the weekly schedule asks: where a week starts
// and when a weekday and wall time next occur. It follows a locale (its first
// weekday and calendar system) and a time zone, by default the user's own from
// the environment; tests pass fixed ones.
#pragma once

#include "core/records/models.h"

#include <memory>
#include <optional>
#include <string_view>

namespace dustlark {

// The wall-time components that a search matches; every other component is
// free.
struct WeekdayAndTime {
    int weekday;  // the calendar's numbering: 1 = Sunday … 7 = Saturday
    int hour;
    int minute;
    int second;
};

class MaintenanceCalendar {
public:
    // The user's current calendar: the locale from the environment and the
    // system's wall clock, the C library's local time for TZ as it stands
    // now, whatever form it takes (see core/platform/system_time_zone.h).
    static MaintenanceCalendar current();

    // A calendar for a locale identifier ("en_US", "de_DE") and a time-zone
    // identifier ("Europe/Berlin"). An unknown zone counts as UTC.
    MaintenanceCalendar(std::string_view localeIdentifier, std::string_view timeZoneIdentifier);

    MaintenanceCalendar(MaintenanceCalendar&&) noexcept;
    MaintenanceCalendar& operator=(MaintenanceCalendar&&) noexcept;
    ~MaintenanceCalendar();

    // The start of the week that contains `date`: the first moment of the
    // locale's first weekday on or before it.
    std::optional<Date> startOfWeek(Date date) const;

    // `date` moved by whole weeks, keeping its wall time.
    std::optional<Date> addingWeeks(int weeks, Date date) const;

    // The first moment strictly after `after` whose weekday and wall time are
    // `components`. A wall time that a daylight-saving change skips moves to
    // the next time that exists; one that occurs twice takes the first.
    std::optional<Date> nextDate(Date after, WeekdayAndTime components) const;

    // The moment at the wall time on the local day that holds `day`, by the
    // same rules: a skipped wall time moves to the next time that exists, a
    // repeated one takes the first.
    std::optional<Date> onSameDay(Date day, int hour, int minute, int second) const;

private:
    struct Impl;
    explicit MaintenanceCalendar(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace dustlark
