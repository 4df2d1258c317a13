// A tool's own cleanup command, as the cleanup engine names it.
#pragma once

#include "core/models.h"

#include <string>

namespace dustlark::CleanupCommand {

// The short tool name shown in messages, by the executable's file name:
// "python3" → "pip", "npm" → "npm", "pnpm" → "pnpm", "docker" →
// "Docker build-cache", anything else → "Verified utility".
std::string commandDisplayName(const CommandSpec& command);

}  // namespace dustlark::CleanupCommand
