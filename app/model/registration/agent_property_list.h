// What the agent's property list in the bundle tells a service manager: the
// service label, the program inside the bundle, its arguments and how often
// to start it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dustlark {

struct AgentPropertyList {
    // "Label": the service's name; letters, digits, ".", "-", "_" and ":" only.
    std::string label;
    // "BundleProgram": the program's path inside the bundle, relative and
    // without "." or ".." components.
    std::filesystem::path program;
    // "ProgramArguments" without its first word (the program's own name).
    std::vector<std::string> arguments;
    // "StartInterval": seconds between starts, above 0.
    std::int64_t startInterval = 0;

    // Reads and checks the list. Throws ServiceManagerError saying what is
    // wrong when the file cannot be read or lacks one of the four values.
    static AgentPropertyList read(const std::filesystem::path& file);
};

}  // namespace dustlark
