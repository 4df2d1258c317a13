/*
 * Names a tool by the last component of its executable's path alone, so "/opt/bin/npm" and
 * "/usr/bin/npm" give the same text.
 */
#include "core/cleanup_command.h"

namespace dustlark::CleanupCommand {

std::string commandDisplayName(const CommandSpec& command) {
    const std::string name = command.executable.filename().native();
    if (name == "python3") return "pip";
    if (name == "npm") return "npm";
    if (name == "pnpm") return "pnpm";
    if (name == "docker") return "Docker build-cache";
    return "Verified utility";
}

}  // namespace dustlark::CleanupCommand
