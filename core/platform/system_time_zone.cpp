/*
 * Walks a span in coarse steps, asking the C library for its UTC offset at each, and turns every
 * change it notices into an ICU transition rule. Bisection narrows a change to its exact second
 * before the walk goes on.
 */
#include "core/platform/system_time_zone.h"

#include <unicode/rbtz.h>
#include <unicode/tzrule.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

namespace dustlark {
namespace {

// The span is sampled at this step; an offset that holds for less than this
// between two samples can be missed, and no zone has one.
constexpr std::time_t sampleStep = 3 * 60 * 60;

constexpr const char* zoneName = "Local";

std::optional<long> utcOffsetSeconds(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local)) return std::nullopt;
    return local.tm_gmtoff;
}

std::time_t seconds(Date moment) {
    // Floor rather than a plain cast, which would round moments before 1970 up: half a second
    // before the epoch belongs to second -1, not 0.
    return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count());
}

// The first moment in (`before`, `after`] whose offset differs from the one at
// `before`, given that the offset at `after` does.
std::time_t changeBetween(std::time_t before, std::time_t after, long offsetBefore) {
    while (after - before > 1) {
        const std::time_t middle = before + (after - before) / 2;
        // `before` keeps the old offset and `after` a different one, so once they are a second
        // apart `after` is the change; a full step of 10,800 seconds takes about 14 halvings. A
        // failed lookup counts as different, and the caller's own lookup then catches it.
        if (utcOffsetSeconds(middle) == offsetBefore) {
            before = middle;
        } else {
            after = middle;
        }
    }
    return after;
}

}  // namespace

void readSystemTimeZone() { tzset(); }

std::unique_ptr<icu::TimeZone> systemTimeZone(Date from, Date to) {
    const std::time_t start = seconds(from);
    // When `to` lies before `from` the loop is skipped and the zone has one fixed offset.
    const std::time_t end = std::max(start, seconds(to) + 1);
    const std::optional<long> initialOffset = utcOffsetSeconds(start);
    if (!initialOffset) return nullptr;
    // ICU takes milliseconds and adopts the rule; the 0 puts the whole offset into the standard
    // part, with no daylight saving share.
    auto zone = std::make_unique<icu::RuleBasedTimeZone>(
        zoneName, new icu::InitialTimeZoneRule(zoneName, static_cast<int32_t>(*initialOffset * 1000), 0));
    UErrorCode status = U_ZERO_ERROR;
    long offset = *initialOffset;
    std::time_t sampled = start;
    while (sampled < end) {
        const std::time_t next = sampled + std::min(sampleStep, end - sampled);
        const std::optional<long> nextOffset = utcOffsetSeconds(next);
        if (!nextOffset) return nullptr;
        if (*nextOffset == offset) {
            sampled = next;
            continue;
        }
        const std::time_t change = changeBetween(sampled, next, offset);
        const std::optional<long> changedOffset = utcOffsetSeconds(change);
        if (!changedOffset) return nullptr;
        const UDate changeTime = static_cast<UDate>(change) * 1000.0;
        zone->addTransitionRule(new icu::TimeArrayTimeZoneRule(zoneName, static_cast<int32_t>(*changedOffset * 1000), 0,
                                                               &changeTime, 1, icu::DateTimeRule::UTC_TIME),
                                status);
        offset = *changedOffset;
        // Resuming at the change, not at `next`, lets a second change within the same step be
        // found.
        sampled = change;
    }
    zone->complete(status);
    if (U_FAILURE(status)) return nullptr;
    return zone;
}

}  // namespace dustlark
