/*
 * Runs scans and cleanups, building a fresh scanner or engine for each call from three stored
 * sources. The constructors put a live source in place of each empty one, so scan and run can call
 * them unchecked.
 */
#include "app/model/cleanup_workers.h"

#include "core/cleanup/cleanup_engine.h"
#include "core/platform/procfs_process_provider.h"
#include "core/platform/procfs_running_application_list.h"
#include "core/safety/safety_policy.h"
#include "core/scanning/system_scanner.h"

#include <chrono>
#include <utility>

namespace dustlark {

CleanupWorkers::CleanupWorkers() : CleanupWorkers({}, {}, {}) {}

CleanupWorkers::CleanupWorkers(ProcessProviderSource processes, ApplicationListSource applications, Clock now)
    : processes_(std::move(processes)), applications_(std::move(applications)), now_(std::move(now)) {
    // Tests the members, since the parameters have been moved from. Each source is replaced on its
    // own, so a fixed process list can go with the live clock.
    if (!processes_) processes_ = [] { return std::make_shared<const ProcfsProcessProvider>(); };
    if (!applications_) applications_ = [] { return std::make_shared<const ProcfsRunningApplicationList>(); };
    if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

ScanSnapshot CleanupWorkers::scan(const std::filesystem::path& home) const {
    // The process and application sources are called once per scan, while the clock is handed over
    // as a function.
    const SystemScanner scanner(SafetyPolicy(home), processes_(), now_, applications_());
    return scanner.scan();
}

MaintenanceReport CleanupWorkers::run(const std::filesystem::path& home,
                                      const std::vector<CleanupCandidate>& candidates, CleanupRun kind,
                                      const ExcludedPathsByCandidate& excludedPathsByCandidate) const {
    const CleanupEngine engine(
        SafetyPolicy(home),
        {.logEnabled = true, .processes = processes_(), .now = now_, .applications = applications_()});
    // Only dryRun asks for a run without deletion; the engine gets false for any other kind.
    return engine.run(candidates, kind == CleanupRun::dryRun, excludedPathsByCandidate);
}

}  // namespace dustlark
