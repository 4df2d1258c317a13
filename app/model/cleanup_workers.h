// What the application's background tasks build their workers from. A value
// that each task copies: every scan builds a new safety policy, process
// provider, running-application list and scanner, every engine run a new
// policy and engine, and nothing is shared between tasks or kept afterwards.
//
// The live value reads the machine's process table; tests pass sources that
// answer from fixed lists. A source is called on the worker thread, so it
// must be safe to call from any thread.
#pragma once

#include "core/platform/running_application_list.h"
#include "core/platform/running_process_provider.h"
#include "core/records/models.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dustlark {

// What an engine run does with the selection: plan it and change nothing, or
// delete what the plan lists.
enum class CleanupRun { dryRun, deleteFiles };

// Candidate identifier → the file paths the user protected for one cleanup.
using ExcludedPathsByCandidate = std::map<std::string, std::set<std::string>>;

class CleanupWorkers {
public:
    using ProcessProviderSource = std::function<std::shared_ptr<const RunningProcessProvider>()>;
    using ApplicationListSource = std::function<std::shared_ptr<const RunningApplicationList>()>;
    using Clock = std::function<Date()>;

    // The live machine: the process table, the open applications and the
    // system clock.
    CleanupWorkers();
    // A null source or clock stands for the live one.
    CleanupWorkers(ProcessProviderSource processes, ApplicationListSource applications, Clock now = {});

    // One scan of the home folder with a newly built scanner.
    ScanSnapshot scan(const std::filesystem::path& home) const;

    // One engine run, logging on, with a newly built engine.
    MaintenanceReport run(const std::filesystem::path& home, const std::vector<CleanupCandidate>& candidates,
                          CleanupRun kind, const ExcludedPathsByCandidate& excludedPathsByCandidate) const;

private:
    ProcessProviderSource processes_;
    ApplicationListSource applications_;
    Clock now_;
};

}  // namespace dustlark
