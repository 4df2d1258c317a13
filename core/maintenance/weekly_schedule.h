// The weekday and time of the weekly maintenance run.
#pragma once

#include "core/maintenance/maintenance_weekday.h"

#include <string>
#include <string_view>

namespace dustlark {

struct WeeklySchedule {
    // Clamps the hour to 0...23 and the minute to 0...59. Assigning the fields
    // afterwards does not clamp.
    WeeklySchedule(MaintenanceWeekday weekday = MaintenanceWeekday::sunday, int hour = 10, int minute = 0);

    MaintenanceWeekday weekday;
    int hour;
    int minute;

    // The weekday's title, " at ", and the time in the short time style of the
    // user's locale ("Sunday at 10:00 AM", "Sunday at 10:00").
    std::string displayText() const;
    // The same in the locale of the given identifier ("en_US", "de_DE").
    std::string displayText(std::string_view localeIdentifier) const;

    bool operator==(const WeeklySchedule&) const = default;
};

}  // namespace dustlark
