/*
 * Saves the weekly schedule with the two disk-space thresholds and brings the registered
 * maintenance job into line with them. Both entry points first clear the stored weekly flag, then
 * persist the settings, then call the scheduler, and end by refreshing the schedule status and
 * setting a message. An exception in one of the first three steps skips the rest of them, and its
 * text becomes the message.
 */
#include "app/model/app_model.h"

#include "app/model/registration/maintenance_scheduler.h"

#include <algorithm>
#include <exception>

namespace dustlark {

AppModel::PersistedSettings AppModel::persistSettings() {
    // Out-of-range values go to the setter already clamped: 0 is passed on as 1 and 2500 as 2000.
    setMinimumFreeGiB(std::clamp<qint64>(minimumFreeGiB_, 1, 2000));
    setMaximumUsedPercent(std::clamp<qint64>(maximumUsedPercent_, 1, 100));
    preferences_.setMinimumFreeGiB(minimumFreeGiB_);
    preferences_.setMaximumUsedPercent(maximumUsedPercent_);
    const WeeklySchedule schedule = currentSchedule();
    preferences_.setWeeklySchedule(schedule);
    // The store swallows a write it cannot make (a preferences folder that
    // cannot be written); reading back tells whether the settings are there.
    const bool stored = preferences_.minimumFreeGiB() == minimumFreeGiB_ &&
                        preferences_.maximumUsedPercent() == maximumUsedPercent_ &&
                        preferences_.weeklySchedule() == schedule;
    return {schedule, stored};
}

void AppModel::setSchedule(bool enabled) {
    try {
        // A preferences lock that cannot be taken ends the steps here with
        // its sentence, as any failure of the registration does.
        preferences_.setWeeklyMaintenanceEnabled(false);
        const PersistedSettings settings = persistSettings();
        if (enabled) {
            MaintenanceScheduler::enable(settings.schedule);
        } else {
            MaintenanceScheduler::disable();
        }
    } catch (const std::exception& error) {
        // Some of the steps may have taken effect before the failure, so the status is refreshed
        // here as well.
        refreshScheduleStatus();
        setStatusMessage(QString::fromStdString(error.what()));
        return;
    }
    refreshScheduleStatus();
    setStatusMessage(scheduleDetail_);
}

void AppModel::saveScheduleSettings() {
    // Taken before anything changes. A schedule still waiting for approval counts as on, so it is
    // registered again with the new settings.
    const bool wasOn = scheduleEnabled_ || scheduleNeedsApproval_;
    PersistedSettings settings{};
    try {
        preferences_.setWeeklyMaintenanceEnabled(false);
        settings = persistSettings();
        if (wasOn) MaintenanceScheduler::enable(settings.schedule);
    } catch (const std::exception& error) {
        refreshScheduleStatus();
        setStatusMessage(QString::fromStdString(error.what()));
        return;
    }
    refreshScheduleStatus();
    // Goes by the refreshed flags, not by wasOn; the read-back result only picks the message when
    // the schedule is off.
    if (scheduleEnabled_ || scheduleNeedsApproval_) {
        setStatusMessage(scheduleDetail_);
    } else if (settings.stored) {
        setStatusMessage(QStringLiteral("Schedule and disk-space thresholds saved."));
    } else {
        setStatusMessage(QStringLiteral(
            "Could not save the schedule and disk-space thresholds. Check that your preferences folder can be "
            "written."));
    }
}

}  // namespace dustlark
