// DustlarkAgent: the command-line maintenance agent that the per-user service
// manager starts with "--apply" "--scheduled", and that a user may start by
// hand with "--dry-run" or "--apply". One thread, no event loop; every path
// ends in an exit status.
#include "agent/live_maintenance_agent_services.h"
#include "agent/maintenance_agent.h"
#include "agent/termination_signals.h"
#include "core/platform/file_size_limit.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    dustlark::passTerminationSignalsToTools();
    // A log that reaches a file-size limit loses its entry, not the run.
    dustlark::FileSizeLimit::failWritesPastIt();
    try {
        return dustlark::runMaintenanceAgent(arguments, std::cout, dustlark::liveMaintenanceAgentServices());
    } catch (...) {
        // Nothing below is meant to throw; should it still (memory exhausted),
        // end as a failed run rather than with a message on standard error.
        return dustlark::agentExitCleanupFailed;
    }
}
