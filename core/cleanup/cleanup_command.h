// Running a tool's own cleanup command, and the name messages give the tool.
#pragma once

#include "core/records/models.h"

#include <filesystem>
#include <string>

namespace dustlark::CleanupCommand {

// Runs the command without a shell in the private command working folder of
// `home`, with the prepared environment, and returns its output decoded as
// UTF-8 ("" when it is not valid UTF-8) and trimmed. Waits for the tool
// without a time-out.
//
// Throws CleanupExecutionError when the working folder itself is a symbolic
// link (before anything is created or started), CleanupError when the tool
// ends with a status other than 0, and std::system_error when the working
// folder cannot be created or the tool cannot be started. Every error's
// what() is the sentence to show.
std::string execute(const CommandSpec& command, const std::filesystem::path& home);

// The short tool name shown in messages, by the executable's file name:
// "python3" → "pip", "npm" → "npm", "pnpm" → "pnpm", "docker" →
// "Docker build-cache", anything else → "Verified utility".
std::string commandDisplayName(const CommandSpec& command);

}  // namespace dustlark::CleanupCommand
