// Every setting that the application and the agent share, and the two rules
// the agent applies to them: whether a weekly slot is due and whether the
// disk is full enough for a cleanup. Each accessor reads or writes the store
// at once; nothing is cached. What needs several settings reads them from one
// read of the store. A write throws PreferencesLockError when the preferences
// cannot be locked (preferences_lock.h).
#pragma once

#include "core/maintenance/maintenance_calendar.h"
#include "core/maintenance/preferences_store.h"
#include "core/maintenance/weekly_schedule.h"
#include "core/platform/own_locations.h"
#include "core/records/models.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace dustlark {

// A weekly slot that was due, and whether it was recorded as attempted: the
// stored "lastScheduledAttempt", read back after the write, no longer leaves
// the slot due.
struct ScheduledSlotAttempt {
    Date slot;
    bool recorded;
    // When the preferences could not be locked for the write: why, as the
    // sentence of PreferencesLockError ("Could not lock the preferences: …").
    std::string lockFailure = {};

    bool operator==(const ScheduledSlotAttempt&) const = default;
};

// The settings as they stood at one moment, taken from one read of the store;
// each reads as the MaintenancePreferences accessor of the same name.
class MaintenanceSettings {
public:
    explicit MaintenanceSettings(PreferencesSnapshot values) : values_(std::move(values)) {}

    std::int64_t minimumFreeGiB() const;
    std::int64_t maximumUsedPercent() const;
    WeeklySchedule weeklySchedule() const;
    bool weeklyMaintenanceEnabled() const;
    std::optional<Date> scheduleAuthorizedAt() const;
    std::optional<Date> lastScheduledAttempt() const;

private:
    PreferencesSnapshot values_;
};

class MaintenancePreferences {
public:
    static constexpr const char* suiteName = OwnLocations::preferencesSuite;

    // The suite `suiteName` of the current user.
    MaintenancePreferences();
    // Registers the defaults (minimum free space 50 GiB, maximum use 80
    // percent, Sunday 10:00) on the given store.
    explicit MaintenancePreferences(PreferencesStore defaults);

    const PreferencesStore& defaults() const { return defaults_; }

    // Every setting as it stands now, from one read of the store.
    MaintenanceSettings settings() const { return MaintenanceSettings(defaults_.snapshot()); }

    // "minimumFreeGiB", read and written unchanged.
    std::int64_t minimumFreeGiB() const;
    void setMinimumFreeGiB(std::int64_t value);

    // "maximumUsedPercent", read and written unchanged.
    std::int64_t maximumUsedPercent() const;
    void setMaximumUsedPercent(std::int64_t value);

    // The schedule repaired on reading: a weekday outside 1...7 reads as
    // Sunday, hour and minute are clamped. Writing stores the weekday's raw
    // value, the hour and the minute, in that order, unchanged.
    WeeklySchedule weeklySchedule() const;
    void setWeeklySchedule(const WeeklySchedule& schedule);

    // "weeklyMaintenanceEnabled"; false when absent.
    bool weeklyMaintenanceEnabled() const;
    void setWeeklyMaintenanceEnabled(bool value);

    // "scheduleAuthorizedAt"; writing nothing removes the key.
    std::optional<Date> scheduleAuthorizedAt() const;
    void setScheduleAuthorizedAt(std::optional<Date> value);

    // "lastScheduledAttempt"; writing nothing removes the key.
    std::optional<Date> lastScheduledAttempt() const;
    void setLastScheduledAttempt(std::optional<Date> value);

    // The weekly slot that is due at `now`, or nothing: the most recent
    // occurrence of the scheduled weekday and time that is not in the future,
    // looking back at most into the previous calendar week, and only when
    // weekly maintenance is enabled, the slot came no earlier than its
    // authorization and it was not attempted yet. A recorded attempt later
    // than `now` (left by a clock that ran ahead) does not count as one.
    std::optional<Date> dueScheduledSlot(Date now = std::chrono::system_clock::now(),
                                         const MaintenanceCalendar& calendar = MaintenanceCalendar::current()) const;

    // Decides which weekly slot is due at `now` (as dueScheduledSlot) and
    // records it as the last scheduled attempt in one step under the
    // preferences lock, so that of two agents started at the same moment only
    // one finds the slot due; then reads the attempt back. Nothing when no
    // slot is due. When the lock cannot be taken, nothing is written and a
    // due slot is answered as not recorded, with the lock's failure.
    std::optional<ScheduledSlotAttempt> recordDueScheduledSlot(
        Date now = std::chrono::system_clock::now(),
        const MaintenanceCalendar& calendar = MaintenanceCalendar::current());

    // True when the measured free space is below the minimum, or else when the
    // measured use has reached the maximum. A missing measurement never counts.
    bool thresholdsCrossed(const ScanSnapshot& snapshot) const;

private:
    void setOptionalDate(const std::string& key, std::optional<Date> value);

    PreferencesStore defaults_;
};

}  // namespace dustlark
