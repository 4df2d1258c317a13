/*
 * Weekly maintenance counts as on only when two things agree: the flag stored in
 * MaintenancePreferences and the registration that the AgentServiceManager reports. Both switching
 * on and switching off clear the flag before they touch any registration, and switching on sets it
 * again as its last change, so a step that throws in between leaves maintenance off. A property
 * list left by the older per-user registration is cleared away through launchctl on the way, also
 * by the start-up migration. Failures with a fixed sentence for the user are SchedulerError
 * values, others pass through as plain exceptions.
 */
#include "app/model/registration/maintenance_scheduler.h"

#include "app/model/bundle/application_bundle.h"
#include "app/model/registration/agent_service_manager.h"
#include "app/model/shown_time_text.h"
#include "core/maintenance/maintenance_log.h"
#include "core/maintenance/maintenance_preferences.h"
#include "core/paths/path_forms.h"
#include "core/platform/child_process.h"
#include "core/platform/platform_folders.h"
#include "core/safety/home_folder.h"

#include <chrono>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dustlark {

namespace fs = std::filesystem;

SchedulerError::SchedulerError(Kind kind, std::int32_t exitStatus, const std::string& description)
    : std::runtime_error(description), kind_(kind), exitStatus_(exitStatus) {}

SchedulerError SchedulerError::legacyRemoval(std::int32_t exitStatus) {
    return SchedulerError(Kind::legacyRemoval, exitStatus,
                          "macOS could not remove the legacy weekly schedule (launchctl status " +
                              std::to_string(exitStatus) + "). Weekly maintenance has not been enabled.");
}

SchedulerError SchedulerError::helperMissing() {
    return SchedulerError(
        Kind::helperMissing, 0,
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

namespace {

// Guards the path below, which launchctlPath and setLaunchctlPath may touch from different
// threads.
std::mutex launchctlMutex;
fs::path launchctl = "/bin/launchctl";

// The file of the older per-user registration.
fs::path legacyPlistPath() {
    return PlatformFolders::location(currentHomeFolder(), fs::path(OwnLocations::legacyAgentFolder) / plistName);
}

// Does not throw: a location that cannot be examined counts as absent, and so does a symbolic link
// whose target is gone.
bool fileExists(const fs::path& location) {
    std::error_code error;
    return fs::exists(location, error);
}

// The regular-file test is needed because folders usually carry the execute bit too, where it
// means permission to search. Links are followed, so a link to an executable file passes.
bool isExecutableFile(const fs::path& location) {
    struct stat status {};
    return ::stat(location.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(location.c_str(), X_OK) == 0;
}

// The main bundle at its standardised location with symbolic links resolved.
ApplicationBundle mainBundle() { return ApplicationBundle(resolvedPath(ApplicationBundle::main().location())); }

// Awaiting approval counts as on because the registration already exists and only the user's
// consent is outstanding; registering again would not bring it.
bool isOn(AgentServiceStatus status) {
    return status == AgentServiceStatus::enabled || status == AgentServiceStatus::requiresApproval;
}

// Runs launchctl with the two words, its output discarded, and returns its
// exit status (the signal's number when a signal ended it).
std::int32_t runLaunchctl(const std::string& verb, const std::string& target) {
    // Works on a copy of the path, so the mutex is not held while the child process runs.
    const fs::path program = launchctlPath();
    std::error_code startError;
    const std::optional<ChildProcessResult> result = ChildProcess::run(
        ChildProcessRequest{program, {verb, target}, CommandEnvironment::currentProcessEnvironment(), {}}, startError);
    // Without a result there is no exit status to report, so this is a plain runtime_error and not
    // a legacyRemoval.
    if (!result) {
        throw std::runtime_error("The program " + program.string() + " could not be started: " + startError.message() +
                                 ".");
    }
    return result->status;
}

// Unloads the old job first and deletes its file last. The file is the only sign that there is
// work to do, so deleting it before a failed bootout would make the next call return early with
// the job still loaded.
void removeLegacyRegistration() {
    const fs::path legacyPlist = legacyPlistPath();
    if (!fileExists(legacyPlist)) return;

    // For user id 501 the target is "gui/501/" followed by the label.
    const std::string target = "gui/" + std::to_string(::getuid()) + "/" + label;
    const std::int32_t printStatus = runLaunchctl("print", target);
    // Status 0 leads to the bootout, 113 and 3 skip it and go straight to deleting the file. Any
    // other status throws with the file still in place, so a later call tries again.
    if (printStatus != 0 && printStatus != 113 && printStatus != 3) throw SchedulerError::legacyRemoval(printStatus);
    if (printStatus == 0) {
        const std::int32_t bootoutStatus = runLaunchctl("bootout", target);
        if (bootoutStatus != 0 && bootoutStatus != 3) throw SchedulerError::legacyRemoval(bootoutStatus);
    }

    std::error_code error;
    // A file that vanished since the check above is no error here; remove_all then simply removes
    // nothing.
    fs::remove_all(legacyPlist, error);
    if (error) {
        throw std::runtime_error("The legacy weekly schedule " + legacyPlist.string() +
                                 " could not be removed: " + error.message() + ".");
    }
}

// The bundle, when it sits directly in /Applications or ~/Applications.
ApplicationBundle installedBundle() {
    // Compares the parent folder as text, so "/Applications/Dustlark.app" passes while
    // "/Applications/Tools/Dustlark.app" is refused. The bundle and both folders have their links
    // resolved first, otherwise a linked Applications folder would never match.
    const ApplicationBundle bundle = mainBundle();
    const fs::path& location = bundle.location();
    if (location.extension() != ".app") throw SchedulerError::installRequired();
    const std::string folder = location.parent_path().string();
    const std::string applications = resolvedPath("/Applications");
    const std::string homeApplications = resolvedPath(standardized(currentHomeFolder()) / "Applications");
    if (folder != applications && folder != homeApplications) throw SchedulerError::installRequired();
    return bundle;
}

}  // namespace

fs::path launchctlPath() {
    std::lock_guard lock(launchctlMutex);
    return launchctl;
}

void setLaunchctlPath(fs::path path) {
    std::lock_guard lock(launchctlMutex);
    launchctl = std::move(path);
}

SchedulerStatus status(std::optional<WeeklySchedule> schedule) {
    const MaintenancePreferences preferences;
    const bool storedFlag = preferences.weeklyMaintenanceEnabled();
    const AgentServiceStatus service = AgentServiceManager::current()->status(mainBundle(), plistName);

    // Checked before the flag: without a usable property list the card says so even when
    // maintenance was never switched on.
    if (service == AgentServiceStatus::notFound) {
        return {false, false,
                QStringLiteral(
                    "The bundled maintenance service is unavailable. Install the complete app in Applications.")};
    }
    if (service == AgentServiceStatus::requiresApproval && storedFlag) {
        return {false, true,
                QStringLiteral("Approve Dustlark in System Settings > Login Items to allow weekly maintenance.")};
    }
    if (service == AgentServiceStatus::enabled && storedFlag) {
        const WeeklySchedule shown = schedule.value_or(preferences.weeklySchedule());
        return {true, false,
                QStringLiteral("Weekly cleanup is active: ") + weeklyScheduleText(shown) + QStringLiteral(".")};
    }
    // Also reached when the service is enabled or awaits approval but the stored flag is off, as
    // after a switch-off whose unregistering failed.
    return {false, false, QStringLiteral("Weekly cleanup is off.")};
}

void openApprovalSettings() { AgentServiceManager::current()->openApprovalSettings(); }

void migrateRegistrationIfNeeded(const WeeklySchedule&) {
    if (!fileExists(legacyPlistPath())) return;
    // Cleared first, so that a removal that throws still leaves maintenance off; the old file then
    // remains and the next start tries again.
    MaintenancePreferences().setWeeklyMaintenanceEnabled(false);
    removeLegacyRegistration();
    MaintenanceLog::append(
        "Legacy weekly registration removed. Re-enable weekly maintenance to authorize the bundled service.");
}

void enable(const WeeklySchedule& schedule) {
    // The location and the bundle's contents are checked before anything changes, so these
    // refusals leave the stored settings and an existing registration as they were.
    const ApplicationBundle bundle = installedBundle();
    if (!isExecutableFile(bundle.path(agentExecutable)) ||
        !fileExists(bundle.path("Contents/Library/LaunchAgents") / plistName)) {
        throw SchedulerError::helperMissing();
    }

    MaintenancePreferences preferences;
    // From here until the end the flag is off, whichever step throws.
    preferences.setWeeklyMaintenanceEnabled(false);
    removeLegacyRegistration();

    const std::shared_ptr<AgentServiceManager> manager = AgentServiceManager::current();
    if (!isOn(manager->status(bundle, plistName))) {
        try {
            manager->registerService(bundle, plistName);
        } catch (const std::exception&) {
            // A registration may throw and still have got as far as waiting for the user. That
            // counts as success; in any other state the original exception goes on to the caller.
            if (manager->status(bundle, plistName) != AgentServiceStatus::requiresApproval) throw;
        }
    }

    // Asks again instead of relying on a registration that returned quietly.
    if (!isOn(manager->status(bundle, plistName))) throw SchedulerError::registrationUnavailable();
    // The schedule and the time of authorization are stored before the flag, so that a reader who
    // finds the flag on also finds them. The log line follows the flag because status reads it.
    preferences.setWeeklySchedule(schedule);
    preferences.setScheduleAuthorizedAt(std::chrono::system_clock::now());
    preferences.setWeeklyMaintenanceEnabled(true);
    MaintenanceLog::append("Bundled weekly helper requested for " + schedule.displayText() + ". " +
                           status(schedule).detail.toStdString());
}

void disable() {
    // The flag goes first, so status reads as off even when unregistering throws. Such a throw
    // also skips the legacy removal and the log line below.
    MaintenancePreferences().setWeeklyMaintenanceEnabled(false);
    const ApplicationBundle bundle = mainBundle();
    const std::shared_ptr<AgentServiceManager> manager = AgentServiceManager::current();
    // Whatever the manager holds under the agent's label goes, also what the
    // status does not count as this copy's: units another copy (this one at
    // its former place) registered, or what a failed switch-off left.
    if (manager->holdsRegistration(bundle, plistName)) manager->unregisterService(bundle, plistName);
    removeLegacyRegistration();
    MaintenanceLog::append("Weekly helper disabled.");
}

}  // namespace MaintenanceScheduler
}  // namespace dustlark
