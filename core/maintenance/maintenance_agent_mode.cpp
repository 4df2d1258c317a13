/*
 * Maps the agent's argument words to a mode by comparing the whole list with each accepted form in
 * turn.
 */
#include "core/maintenance/maintenance_agent_mode.h"

namespace dustlark {

MaintenanceAgentMode maintenanceAgentMode(const std::vector<std::string>& arguments) {
    using Words = std::vector<std::string>;
    if (arguments.empty()) return MaintenanceAgentMode::noAction;
    if (arguments == Words{"--dry-run"}) return MaintenanceAgentMode::dryRun;
    if (arguments == Words{"--apply"}) return MaintenanceAgentMode::apply;
    // Vector equality makes order count: "--scheduled" "--apply" falls through to invalid.
    if (arguments == Words{"--apply", "--scheduled"}) return MaintenanceAgentMode::scheduledApply;
    return MaintenanceAgentMode::invalid;
}

}  // namespace dustlark
