/*
 * Calls tzset right after TZ is set and, through member destruction order, after it is restored.
 */
#include "tests/support/time_zone_override.h"

#include <ctime>

namespace dustlark::testing {

TimeZoneOverride::ReadOnEnd::~ReadOnEnd() { tzset(); }

TimeZoneOverride::TimeZoneOverride(const std::optional<std::string>& value) : variable_("TZ", value) { tzset(); }

}  // namespace dustlark::testing
