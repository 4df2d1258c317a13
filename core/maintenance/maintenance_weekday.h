// The day of the weekly maintenance run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dustlark {

// The raw values (also the identifiers) run from 1 = Monday to 7 = Sunday.
enum class MaintenanceWeekday {
    monday = 1,
    tuesday = 2,
    wednesday = 3,
    thursday = 4,
    friday = 5,
    saturday = 6,
    sunday = 7,
};

// Every weekday in declaration order, Monday first.
inline constexpr std::array<MaintenanceWeekday, 7> allMaintenanceWeekdays{
    MaintenanceWeekday::monday,   MaintenanceWeekday::tuesday, MaintenanceWeekday::wednesday,
    MaintenanceWeekday::thursday, MaintenanceWeekday::friday,  MaintenanceWeekday::saturday,
    MaintenanceWeekday::sunday,
};

// The weekday of a raw value from 1 to 7; nothing for any other number.
std::optional<MaintenanceWeekday> maintenanceWeekday(std::int64_t rawValue);

int rawValue(MaintenanceWeekday weekday);

// "Monday" … "Sunday".
std::string_view title(MaintenanceWeekday weekday);

// The calendar's own weekday number, which counts 1 = Sunday to 7 = Saturday:
// the raw value modulo 7, plus 1.
int calendarWeekday(MaintenanceWeekday weekday);

}  // namespace dustlark
