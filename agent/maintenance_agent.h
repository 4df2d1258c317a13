// One run of the maintenance agent, from its command-line words to its exit
// status: read the mode, decide whether a weekly slot is due and record the
// attempt, scan, apply the disk-threshold gate, end quietly when the schedule
// was changed during the scan, clean the safe default candidates and print
// one line per entry and the measured reclaimed space.
//
// The run writes only to `output` (never to standard error), to the
// preferences ("lastScheduledAttempt") and to the maintenance log of the
// current user. Each line it prints is escaped as the log's lines are
// (escapedSingleLine), so that names and messages read from disk stay on
// their entry's line and send no control sequences to a terminal. A
// scheduled run whose due slot cannot be recorded as attempted (preferences
// that cannot be written or locked) neither scans nor cleans: it logs that,
// with the lock's failure when there was one, and ends with
// agentExitSlotNotRecorded, so that a slot never runs more than once.
#pragma once

#include "core/maintenance/maintenance_calendar.h"
#include "core/records/models.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dustlark {

// The agent's exit statuses.
inline constexpr int agentExitSuccess = 0;          // also every quiet end
inline constexpr int agentExitCleanupFailed = 1;    // an entry failed or was only partly done
inline constexpr int agentExitSlotNotRecorded = 1;  // a due weekly slot could not be recorded as attempted
inline constexpr int agentExitUsage = 2;            // the command line was not understood
// The lines could not be written (standard output closed or full): whoever
// started the run was not told its result, so it does not end as a success.
inline constexpr int agentExitOutputFailed = 1;

// What a run reaches beyond its own flow: the clock and calendar of the
// schedule, the scan and the cleanup engine. The program passes the live
// ones (agent/live_maintenance_agent_services.h); tests pass their own.
struct MaintenanceAgentServices {
    // The current time, for the due weekly slot.
    std::function<Date()> now;
    // The user's current calendar.
    std::function<MaintenanceCalendar()> calendar;
    // One scan of the current user's home folder.
    std::function<ScanSnapshot()> scan;
    // A fresh engine with logging on, run on the candidates without excluded
    // paths.
    std::function<MaintenanceReport(const std::vector<CleanupCandidate>& candidates, bool dryRun)> runEngine;
};

// Runs the agent for the command-line words (without the program path) and
// returns its exit status.
int runMaintenanceAgent(const std::vector<std::string>& arguments, std::ostream& output,
                        const MaintenanceAgentServices& services);

}  // namespace dustlark
