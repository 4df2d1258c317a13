// Time stamps as ISO 8601 text in UTC, the form that the log, the diagnostic
// report and the preferences file use: "2025-03-02T10:00:04Z", or with
// milliseconds "2026-12-17T10:00:00.250Z".
#pragma once

#include "core/records/models.h"

#include <optional>
#include <string>
#include <string_view>

namespace dustlark::ISO8601DateText {

// Extended date and time in UTC with the zone letter Z and no fraction; the
// date is cut (not rounded) to the whole second.
std::string string(Date date);

// The same with exactly three fraction digits, cut to the millisecond.
std::string stringWithMilliseconds(Date date);

// Reads "YYYY-MM-DDTHH:MM:SSZ" or the same with a fraction of one to nine
// digits before the Z. Any other text, an impossible date or time, or a date
// outside the range of `Date` gives nothing.
std::optional<Date> date(std::string_view text);

}  // namespace dustlark::ISO8601DateText
