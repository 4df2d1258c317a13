// The system's wall clock: the C library's local time, which follows TZ in
// every form that tzset accepts (unset, a zone name, a zoneinfo path with or
// without a leading ':', a POSIX rule such as "NZST-12NZDT,M9.5.0,M4.1.0/3")
// and is the time that `date`, Qt and the rest of the system show. ICU's own
// default zone reads only some of these forms and quietly turns the others
// into a fixed offset or UTC, so every local time that the programs compute
// with ICU takes its zone from here instead.
#pragma once

#include "core/records/models.h"

#include <unicode/timezone.h>

#include <memory>

namespace dustlark {

// Reads TZ again, so that the local time of later questions follows the
// environment as it is now (the C library reads it once otherwise). Like any
// change of the environment it must not race with another thread's use of
// the local time.
void readSystemTimeZone();

// An ICU zone with the C library's UTC offset at every moment from `from` to
// `to` (to the second), its changes included; before and after that span it
// keeps the offsets of its ends. Nothing when the C library has no local
// time for a moment of the span.
std::unique_ptr<icu::TimeZone> systemTimeZone(Date from, Date to);

}  // namespace dustlark
