// The unit files through which systemd's user manager starts the bundled
// agent: a service that runs it once and a timer that starts the service
// repeatedly, named for the agent's service label, in the user's own unit
// folder. Nothing here touches the disk.
#pragma once

#include "core/platform/command_environment.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dustlark::SystemdUserUnits {

// The configuration folder that both this program and systemctl use:
// $XDG_CONFIG_HOME when it is absolute and lies inside the home folder,
// otherwise ".config" in the home folder.
std::filesystem::path configFolder(const std::filesystem::path& home, const EnvironmentVariables& environment);

// "systemd/user" in that folder.
std::filesystem::path unitsFolder(const std::filesystem::path& home, const EnvironmentVariables& environment);

// "<label>.service" and "<label>.timer".
std::string serviceName(const std::string& label);
std::string timerName(const std::string& label);

// A service that runs `program` (an absolute path) with `arguments` once,
// stopped by systemd when it has not ended after two hours.
// Nothing when systemd cannot run a program at that path: one holding a
// quote, an apostrophe, a backslash or a control character, or bytes that
// are not UTF-8; or when an argument holds a NUL.
std::optional<std::string> serviceText(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// A timer that starts the service every `intervalSeconds`, and a few minutes
// after the computer starts, and that the user manager starts at log-in once
// it is enabled.
std::string timerText(const std::string& serviceName, std::int64_t intervalSeconds);

}  // namespace dustlark::SystemdUserUnits
