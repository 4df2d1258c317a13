/*
 * Builds the scheduler's errors and switches the weekly preference off. Each factory sets an
 * error's kind and its complete message together, so a caller can branch on the kind and show
 * what() as it stands.
 */
#include "app/model/maintenance_scheduler.h"

#include <string>

#include "core/maintenance/maintenance_preferences.h"

namespace dustlark {

// The description is handed to std::runtime_error, which keeps its own copy, so what() stays valid
// for as long as the error lives.
SchedulerError::SchedulerError(Kind kind, std::int32_t exitStatus, const std::string& description)
    : std::runtime_error(description), kind_(kind), exitStatus_(exitStatus) {}

// The one factory that takes an exit status. It is both stored and written into the text: 5 gives
// "(launchctl status 5)".
SchedulerError SchedulerError::legacyRemoval(std::int32_t exitStatus) {
    return SchedulerError(Kind::legacyRemoval, exitStatus,
                          "macOS could not remove the legacy weekly schedule (launchctl status " +
                              std::to_string(exitStatus) + "). Weekly maintenance has not been enabled.");
}

// The exit status is 0 here and in the two factories below, and their messages mention none, so
// the number has meaning only together with the legacyRemoval kind.
SchedulerError SchedulerError::helperMissing() {
    return SchedulerError(Kind::helperMissing, 0,
                          "The bundled maintenance helper or service plist is missing. Install the complete app bundle.");
}

SchedulerError SchedulerError::installRequired() {
    return SchedulerError(Kind::installRequired, 0,
                          "Move Dustlark to /Applications or ~/Applications before enabling weekly maintenance.");
}

SchedulerError SchedulerError::registrationUnavailable() {
    return SchedulerError(Kind::registrationUnavailable, 0,
                          "macOS could not register weekly maintenance. Check Login Items in System Settings.");
}

namespace MaintenanceScheduler {

// Provisional: the registration with the service manager follows.
SchedulerStatus status(std::optional<WeeklySchedule>) {
    return SchedulerStatus{false, false, QStringLiteral("Weekly cleanup is off.")};
}

void openApprovalSettings() {}

void migrateRegistrationIfNeeded(const WeeklySchedule&) {}

void enable(const WeeklySchedule&) { throw SchedulerError::registrationUnavailable(); }

// Writes false without looking at the present value, so calling it again asks for the same state.
void disable() {
    MaintenancePreferences preferences;
    preferences.setWeeklyMaintenanceEnabled(false);
}

}  // namespace MaintenanceScheduler
}  // namespace dustlark
