/*
 * Fills the agent's service table with callables that hold no state of their own. The scanner and
 * the engine are built inside their lambdas and end with the call, so no worker outlives the scan
 * or run it was made for.
 */
#include "agent/live_maintenance_agent_services.h"

#include "core/cleanup/cleanup_engine.h"
#include "core/platform/procfs_process_provider.h"
#include "core/safety/safety_policy.h"
#include "core/scanning/system_scanner.h"

#include <chrono>
#include <memory>

namespace dustlark {

namespace {

Date currentTime() { return std::chrono::system_clock::now(); }

}  // namespace

MaintenanceAgentServices liveMaintenanceAgentServices() {
    // Designated initializers must keep the order in which the struct declares its fields.
    return MaintenanceAgentServices{
        .now = currentTime,
        .calendar = [] { return MaintenanceCalendar::current(); },
        .scan =
            [] {
                const SystemScanner scanner(SafetyPolicy(), std::make_shared<ProcfsProcessProvider>(), currentTime);
                return scanner.scan();
            },
        .runEngine =
            [](const std::vector<CleanupCandidate>& candidates, bool dryRun) {
                const CleanupEngine engine(
                    SafetyPolicy(),
                    {.logEnabled = true, .processes = std::make_shared<ProcfsProcessProvider>(), .now = currentTime});
                return engine.run(candidates, dryRun, {});
            },
    };
}

}  // namespace dustlark
