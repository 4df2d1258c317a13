// The agent's services on the real machine: the system clock, the user's
// calendar, and for every scan and every engine run a fresh safety policy
// for the current user's home folder with live process and application
// checks.
#pragma once

#include "agent/maintenance_agent.h"

namespace dustlark {

MaintenanceAgentServices liveMaintenanceAgentServices();

}  // namespace dustlark
