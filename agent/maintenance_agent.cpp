#include "agent/maintenance_agent.h"

#include "agent/scheduled_cleanup_selection.h"
#include "core/maintenance/maintenance.h"
#include "core/records/byte_formatting.h"
#include "core/records/utf8_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace dustlark {

namespace {

constexpr const char* usageLine = "Usage: DustlarkAgent --dry-run | --apply [--scheduled]";
constexpr const char* noActionLine =
    "No maintenance performed. Use --dry-run to preview or --apply for an authorized scheduled cleanup.";
constexpr const char* thresholdSkipLogLine = "Scheduled run skipped: disk thresholds were not crossed.";
constexpr const char* slotNotRecordedLogLine =
    "Scheduled run stopped: the weekly slot could not be recorded as attempted, so nothing was scanned or cleaned.";

// True when the user turned weekly maintenance off, changed the schedule or
// authorized it anew since the run read them.
bool settingsChangedSince(const MaintenancePreferences& preferences, const WeeklySchedule& scheduledSettings,
                          const std::optional<Date>& scheduledAuthorization) {
    const MaintenanceSettings current = preferences.settings();
    if (!current.weeklyMaintenanceEnabled()) return true;
    if (current.weeklySchedule() != scheduledSettings) return true;
    return current.scheduleAuthorizedAt() != scheduledAuthorization;
}

// Writes `text` as one line, escaped as the maintenance log escapes its
// lines: a name or message read from disk can neither start a line of its
// own (one that passes for another entry) nor send control sequences to the
// terminal.
void printLine(std::ostream& output, std::string_view text) { output << escapedSingleLine(text) << '\n'; }

void printReport(const MaintenanceReport& report, std::ostream& output) {
    for (const auto& entry : report.entries) printLine(output, statusLine(entry));
    printLine(output, "Measured reclaimed space: " + ByteFormatting::string(report.filesystemDeltaBytes));
}

// The run's status once its lines are flushed out: a run whose lines could
// not be written does not end as a success.
int statusAfterPrinting(std::ostream& output, int status) {
    output.flush();
    return output.good() || status != agentExitSuccess ? status : agentExitOutputFailed;
}

}  // namespace

int runMaintenanceAgent(const std::vector<std::string>& arguments, std::ostream& output,
                        const MaintenanceAgentServices& services) {
    const MaintenanceAgentMode mode = maintenanceAgentMode(arguments);
    switch (mode) {
        case MaintenanceAgentMode::invalid:
            printLine(output, usageLine);
            return statusAfterPrinting(output, agentExitUsage);
        case MaintenanceAgentMode::noAction:
            printLine(output, noActionLine);
            return statusAfterPrinting(output, agentExitSuccess);
        case MaintenanceAgentMode::dryRun:
        case MaintenanceAgentMode::apply:
        case MaintenanceAgentMode::scheduledApply: break;
    }

    MaintenancePreferences preferences;
    const MaintenanceSettings startingSettings = preferences.settings();
    const WeeklySchedule scheduledSettings = startingSettings.weeklySchedule();
    const std::optional<Date> scheduledAuthorization = startingSettings.scheduleAuthorizedAt();

    if (mode == MaintenanceAgentMode::scheduledApply) {
        // Deciding and recording happen in one step under the preferences
        // lock: of two agents started together, only one finds the slot due.
        // The slot is used up from here on, whatever becomes of this run.
        const std::optional<ScheduledSlotAttempt> attempt =
            preferences.recordDueScheduledSlot(services.now(), services.calendar());
        const auto decision = ScheduledRunDecision::decide(attempt ? std::optional(attempt->slot) : std::nullopt);
        if (decision.isIdle()) return agentExitSuccess;
        // A slot that was not recorded would be due again at the next start.
        if (!attempt->recorded) {
            MaintenanceLog::append(attempt->lockFailure.empty()
                                       ? std::string(slotNotRecordedLogLine)
                                       : std::string(slotNotRecordedLogLine) + " " + attempt->lockFailure);
            return agentExitSlotNotRecorded;
        }
    }

    const ScanSnapshot snapshot = services.scan();
    const bool dryRun = mode == MaintenanceAgentMode::dryRun;

    if (!dryRun && !preferences.thresholdsCrossed(snapshot)) {
        MaintenanceLog::append(thresholdSkipLogLine);
        return agentExitSuccess;
    }

    // A user who changed or disabled the schedule during the scan ends the
    // run before anything is removed.
    if (mode == MaintenanceAgentMode::scheduledApply &&
        settingsChangedSince(preferences, scheduledSettings, scheduledAuthorization))
        return agentExitSuccess;

    const std::vector<CleanupCandidate> candidates = ScheduledCleanupSelection::candidates(snapshot.candidates);
    const MaintenanceReport report = services.runEngine(candidates, dryRun);
    printReport(report, output);
    return statusAfterPrinting(output, report.succeeded() ? agentExitSuccess : agentExitCleanupFailed);
}

}  // namespace dustlark
