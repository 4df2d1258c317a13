/*
 * Converts weekdays between their stored numbers, their English titles and the calendar's
 * numbering, checking the range only where a number comes in.
 */
#include "core/maintenance/maintenance_weekday.h"

namespace dustlark {

std::optional<MaintenanceWeekday> maintenanceWeekday(std::int64_t rawValue) {
    if (rawValue < 1 || rawValue > 7) return std::nullopt;
    return static_cast<MaintenanceWeekday>(rawValue);
}

int rawValue(MaintenanceWeekday weekday) { return static_cast<int>(weekday); }

std::string_view title(MaintenanceWeekday weekday) {
    switch (weekday) {
        case MaintenanceWeekday::monday: return "Monday";
        case MaintenanceWeekday::tuesday: return "Tuesday";
        case MaintenanceWeekday::wednesday: return "Wednesday";
        case MaintenanceWeekday::thursday: return "Thursday";
        case MaintenanceWeekday::friday: return "Friday";
        case MaintenanceWeekday::saturday: return "Saturday";
        case MaintenanceWeekday::sunday: return "Sunday";
    }
    // Reached only by a value that matches no enumerator, such as one cast from 0.
    return "";
}

// Sunday: 7 % 7 + 1 = 1; Monday: 1 % 7 + 1 = 2.
int calendarWeekday(MaintenanceWeekday weekday) { return rawValue(weekday) % 7 + 1; }

}  // namespace dustlark
