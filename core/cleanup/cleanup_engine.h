// The only component that removes cache data or runs a tool's cleanup
// command. Given an ordered selection of candidates it either plans the
// cleanup (a dry run, which changes nothing) or performs it, one candidate
// after the other, and reports one entry per candidate in input order.
//
// A dry run plans its candidates side by side on a few threads; a real run
// removes and runs commands one candidate at a time. Entries and log lines
// keep the candidates' order either way, and each entry is logged whole.
//
// Just before acting on a candidate it checks again that the owning
// application is closed, that the safety policy still accepts the candidate
// and, for npx packages and Playwright browsers, that the folder is still
// eligible; the deletions then judge every item again before removing it.
// A run never fails as a whole: every problem becomes an entry that says what
// happened, and the run goes on. With logging on, the run writes its start,
// every entry with its plan, and its end to the maintenance log.
//
// An engine is built per run and keeps no state between runs.
#pragma once

#include "core/cleanup/candidate_plan.h"
#include "core/cleanup/cleanup_outcome_assessment.h"
#include "core/cleanup/cleanup_plan.h"
#include "core/cleanup/deletion_outcome.h"
#include "core/platform/procfs_process_provider.h"
#include "core/platform/procfs_running_application_list.h"
#include "core/platform/running_application_list.h"
#include "core/platform/running_process_provider.h"
#include "core/records/models.h"
#include "core/safety/safety_policy.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dustlark {

// How an engine reaches the machine; every member has a live default.
struct CleanupEngineOptions {
    // Whether the run writes to the maintenance log.
    bool logEnabled = true;
    // Handed to the npx and Playwright re-check; null stands for the
    // machine's process table.
    std::shared_ptr<const RunningProcessProvider> processes = nullptr;
    // The clock of that re-check (nothing else reads it); null stands for the
    // system clock.
    std::function<Date()> now = nullptr;
    // Answers which desktop applications are open; null stands for the
    // machine's.
    std::shared_ptr<const RunningApplicationList> applications = nullptr;
};

class CleanupEngine {
public:
    // `policy` is consulted for every candidate, folder and item, and its home
    // folder holds the maintenance log and the command working folder.
    explicit CleanupEngine(SafetyPolicy policy = SafetyPolicy(), CleanupEngineOptions options = {});

    const SafetyPolicy& policy() const { return policy_; }
    bool logEnabled() const { return logEnabled_; }
    const RunningProcessProvider& processes() const { return *processes_; }
    Date now() const { return now_(); }
    const RunningApplicationList& applications() const { return *applications_; }

    // Plans (`dryRun`) or performs the cleanup of the candidates in order.
    // `excludedPathsByCandidate` maps a candidate's identifier to the file
    // paths the user protected for this cleanup (none when absent). The
    // total is 0 for a dry run, otherwise the reclaimed bytes of all entries.
    // Throws nothing of its own.
    MaintenanceReport run(const std::vector<CleanupCandidate>& candidates, bool dryRun,
                          const std::map<std::string, std::set<std::string>>& excludedPathsByCandidate = {}) const;

private:
    // `recheckTime` is the clock reading for an npx or Playwright re-check.
    MaintenanceEntry process(const CleanupCandidate& candidate, bool dryRun, const std::set<std::string>& excludedPaths,
                             std::optional<Date> recheckTime) const;
    MaintenanceEntry runCommand(const CleanupCandidate& candidate, const CommandSpec& command,
                                const CandidatePlan& plan, const std::set<std::string>& excludedPaths) const;
    MaintenanceEntry deletionEntry(const CleanupCandidate& candidate, const DeletionOutcome& outcome,
                                   const CandidatePlan& plan) const;
    void log(const std::string& line) const;
    void logEntry(const MaintenanceEntry& entry) const;

    SafetyPolicy policy_;
    bool logEnabled_;
    std::shared_ptr<const RunningProcessProvider> processes_;
    std::function<Date()> now_;
    std::shared_ptr<const RunningApplicationList> applications_;
};

}  // namespace dustlark
