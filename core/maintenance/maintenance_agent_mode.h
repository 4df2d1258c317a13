// What the maintenance agent was asked to do, read from its command line.
#pragma once

#include <string>
#include <vector>

namespace dustlark {

enum class MaintenanceAgentMode {
    noAction,        // no arguments: say so and do nothing
    dryRun,          // "--dry-run": plan without removing anything
    apply,           // "--apply": clean now, gated by the disk thresholds
    scheduledApply,  // "--apply" "--scheduled": clean only when a weekly slot is due
    invalid,         // anything else: print the usage and exit with status 2
};

// The mode that the command-line words (without the program path) select.
// The whole list must match one of the four forms exactly, word by word and
// case-sensitively; there are no abbreviations, "=" forms or extra words.
MaintenanceAgentMode maintenanceAgentMode(const std::vector<std::string>& arguments);

}  // namespace dustlark
