/*
 * Maps the maintenance settings to keys of a preferences store and decides from them whether a
 * weekly slot is due and whether disk use calls for a cleanup. Reads go through a snapshot, so a
 * decision that weighs several settings sees them as of one moment. Writes go straight to the
 * store, except in recordDueScheduledSlot, which runs the decision and its write as one step under
 * the store's lock.
 */
#include "core/maintenance/maintenance_preferences.h"

#include "core/maintenance/preferences_lock.h"

#include <algorithm>
#include <limits>

namespace dustlark {
namespace {

// These strings are the member names in the stored JSON object. After a rename, values already
// stored are no longer found and the default applies.
constexpr const char* minimumFreeGiBKey = "minimumFreeGiB";
constexpr const char* maximumUsedPercentKey = "maximumUsedPercent";
constexpr const char* scheduleWeekdayKey = "scheduleWeekday";
constexpr const char* scheduleHourKey = "scheduleHour";
constexpr const char* scheduleMinuteKey = "scheduleMinute";
constexpr const char* weeklyMaintenanceEnabledKey = "weeklyMaintenanceEnabled";
constexpr const char* scheduleAuthorizedAtKey = "scheduleAuthorizedAt";
constexpr const char* lastScheduledAttemptKey = "lastScheduledAttempt";

constexpr std::int64_t bytesPerGiB = std::int64_t{1} << 30;

// Converts without signed overflow, which is undefined in C++. The limit is 8589934591 GiB; one
// more would be 2^63 bytes, just past the largest value, so it gives that largest value instead.
std::int64_t saturatingGiBToBytes(std::int64_t gib) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / bytesPerGiB;
    if (gib > limit) return std::numeric_limits<std::int64_t>::max();
    if (gib < -limit) return std::numeric_limits<std::int64_t>::min();
    return gib * bytesPerGiB;
}

}  // namespace

MaintenancePreferences::MaintenancePreferences() : MaintenancePreferences(PreferencesStore::suite(suiteName)) {}

MaintenancePreferences::MaintenancePreferences(PreferencesStore defaults) : defaults_(std::move(defaults)) {
    // Defaults stay in the store object and are not written to the file; they answer for a key
    // that is absent or null. The enabled flag and both dates have none, so they read as false and
    // as nothing.
    defaults_.registerDefaults({
        {minimumFreeGiBKey, 50},
        {maximumUsedPercentKey, 80},
        {scheduleWeekdayKey, rawValue(MaintenanceWeekday::sunday)},
        {scheduleHourKey, 10},
        {scheduleMinuteKey, 0},
    });
}

std::int64_t MaintenanceSettings::minimumFreeGiB() const { return values_.integer(minimumFreeGiBKey); }

std::int64_t MaintenanceSettings::maximumUsedPercent() const { return values_.integer(maximumUsedPercentKey); }

WeeklySchedule MaintenanceSettings::weeklySchedule() const {
    const MaintenanceWeekday weekday =
        maintenanceWeekday(values_.integer(scheduleWeekdayKey)).value_or(MaintenanceWeekday::sunday);
    // Clamped while still 64 bits wide: a stored hour of 4294967306 becomes 23, whereas narrowing
    // it first could turn it into a plausible 10.
    const auto hour = static_cast<int>(std::clamp<std::int64_t>(values_.integer(scheduleHourKey), 0, 23));
    const auto minute = static_cast<int>(std::clamp<std::int64_t>(values_.integer(scheduleMinuteKey), 0, 59));
    return WeeklySchedule(weekday, hour, minute);
}

bool MaintenanceSettings::weeklyMaintenanceEnabled() const { return values_.boolean(weeklyMaintenanceEnabledKey); }

std::optional<Date> MaintenanceSettings::scheduleAuthorizedAt() const { return values_.date(scheduleAuthorizedAtKey); }

std::optional<Date> MaintenanceSettings::lastScheduledAttempt() const { return values_.date(lastScheduledAttemptKey); }

// Like the other readers below, this takes a new snapshot per call. Code that needs two settings
// to match should call settings() once and read both from the result.
std::int64_t MaintenancePreferences::minimumFreeGiB() const { return settings().minimumFreeGiB(); }

void MaintenancePreferences::setMinimumFreeGiB(std::int64_t value) { defaults_.setInteger(minimumFreeGiBKey, value); }

std::int64_t MaintenancePreferences::maximumUsedPercent() const { return settings().maximumUsedPercent(); }

void MaintenancePreferences::setMaximumUsedPercent(std::int64_t value) {
    defaults_.setInteger(maximumUsedPercentKey, value);
}

WeeklySchedule MaintenancePreferences::weeklySchedule() const { return settings().weeklySchedule(); }

void MaintenancePreferences::setWeeklySchedule(const WeeklySchedule& schedule) {
    defaults_.setInteger(scheduleWeekdayKey, rawValue(schedule.weekday));
    defaults_.setInteger(scheduleHourKey, schedule.hour);
    defaults_.setInteger(scheduleMinuteKey, schedule.minute);
}

bool MaintenancePreferences::weeklyMaintenanceEnabled() const { return settings().weeklyMaintenanceEnabled(); }

void MaintenancePreferences::setWeeklyMaintenanceEnabled(bool value) {
    defaults_.setBoolean(weeklyMaintenanceEnabledKey, value);
}

std::optional<Date> MaintenancePreferences::scheduleAuthorizedAt() const { return settings().scheduleAuthorizedAt(); }

void MaintenancePreferences::setScheduleAuthorizedAt(std::optional<Date> value) {
    setOptionalDate(scheduleAuthorizedAtKey, value);
}

std::optional<Date> MaintenancePreferences::lastScheduledAttempt() const { return settings().lastScheduledAttempt(); }

void MaintenancePreferences::setLastScheduledAttempt(std::optional<Date> value) {
    setOptionalDate(lastScheduledAttemptKey, value);
}

void MaintenancePreferences::setOptionalDate(const std::string& key, std::optional<Date> value) {
    if (value) {
        defaults_.setDate(key, *value);
    } else {
        // With no default registered for the date keys, a removed key reads back as nothing.
        defaults_.remove(key);
    }
}

// Finds this week's slot, steps back one week if that is still ahead, then rules it out by
// authorization and last attempt. With weeks starting on Monday and a Sunday 10:00 schedule, a
// Wednesday yields the Sunday just past.
std::optional<Date> MaintenancePreferences::dueScheduledSlot(Date now, const MaintenanceCalendar& calendar) const {
    const MaintenanceSettings current = settings();
    if (!current.weeklyMaintenanceEnabled()) return std::nullopt;
    const std::optional<Date> authorizedAt = current.scheduleAuthorizedAt();
    if (!authorizedAt || now < *authorizedAt) return std::nullopt;

    const WeeklySchedule schedule = current.weeklySchedule();
    const WeekdayAndTime components{calendarWeekday(schedule.weekday), schedule.hour, schedule.minute, 0};

    // Search from one second before the week start, so that a slot at the
    // very start of the week is found too.
    const std::optional<Date> weekStart = calendar.startOfWeek(now);
    if (!weekStart) return std::nullopt;
    std::optional<Date> candidate = calendar.nextDate(*weekStart - std::chrono::seconds{1}, components);
    if (!candidate) return std::nullopt;
    if (*candidate > now) {
        // This week's slot has not come yet: take the previous week's.
        const std::optional<Date> previousWeekStart = calendar.addingWeeks(-1, *weekStart);
        if (!previousWeekStart) return std::nullopt;
        candidate = calendar.nextDate(*previousWeekStart - std::chrono::seconds{1}, components);
        if (!candidate) return std::nullopt;
    }

    // A slot exactly at the authorization time counts. After authorization on a Tuesday, the
    // previous Sunday's slot is not due.
    if (*candidate > now || *candidate < *authorizedAt) return std::nullopt;
    // An attempt recorded later than now was recorded under a clock that ran
    // ahead; it says nothing about the slots that are due now and blocks none.
    const std::optional<Date> lastAttempt = current.lastScheduledAttempt();
    // An attempt equal to the slot blocks it, because recordDueScheduledSlot stores the slot's own
    // time rather than the time of the run.
    if (lastAttempt && *lastAttempt <= now && !(*lastAttempt < *candidate)) return std::nullopt;
    return candidate;
}

std::optional<ScheduledSlotAttempt> MaintenancePreferences::recordDueScheduledSlot(
    Date now, const MaintenanceCalendar& calendar) {
    std::optional<Date> slot;
    bool locked = false;
    std::string lockFailure;
    try {
        locked = defaults_.changeUnderLock([&](PreferencesStore& store) {
            // Wraps the store handed to the step, not defaults_, whose setters would try to take
            // the lock again and bypass the object being changed here.
            MaintenancePreferences held(store);
            slot = held.dueScheduledSlot(now, calendar);
            if (slot) held.setLastScheduledAttempt(*slot);
        });
    } catch (const PreferencesLockError& error) {
        lockFailure = error.what();
    }
    // Without the lock the step never ran, so the slot is worked out here only to be reported;
    // nothing is written.
    if (!locked) slot = dueScheduledSlot(now, calendar);
    if (!slot) return std::nullopt;
    // Recorded when this write left the slot no longer due.
    const std::optional<Date> stored = lastScheduledAttempt();
    // changeUnderLock also answers true when the file could not be replaced, so only the value
    // read back shows success: last week's attempt still stored means not recorded.
    return ScheduledSlotAttempt{*slot, locked && stored && !(*stored < *slot), lockFailure};
}

bool MaintenancePreferences::thresholdsCrossed(const ScanSnapshot& snapshot) const {
    const MaintenanceSettings current = settings();
    // Strictly below: with a minimum of 50, exactly 53687091200 free bytes do not count. Enough
    // free space does not settle the answer; the used share is still checked.
    if (snapshot.freeBytes && *snapshot.freeBytes < saturatingGiBToBytes(current.minimumFreeGiB())) return true;
    // Reaching the maximum is enough: 80 percent used counts when the maximum is 80.
    if (snapshot.usedPercent) return *snapshot.usedPercent >= current.maximumUsedPercent();
    return false;
}

}  // namespace dustlark
