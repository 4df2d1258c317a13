// The desktop applications that are open, as the running-application check
// sees them. Tests and other systems pass their own list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {

struct RunningApplication {
    // The name the application shows; absent when it has none.
    std::optional<std::string> name;
    // The application's bundle folder ("… .app"); absent when it has none.
    std::optional<std::filesystem::path> bundleURL;

    bool operator==(const RunningApplication&) const = default;
};

class RunningApplicationList {
public:
    virtual ~RunningApplicationList() = default;
    // The open applications, read anew on every call.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
};

}  // namespace dustlark
