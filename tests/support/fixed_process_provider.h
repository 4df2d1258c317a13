// A process provider that answers from a fixed list instead of the process
// table: a location is in use when a listed path equals it or lies inside it.
// `cannotTell()` plays a process table that cannot be read (everything in use).
#pragma once

#include "core/platform/running_process_provider.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dustlark::testing {

class FixedProcessProvider : public RunningProcessProvider {
public:
    explicit FixedProcessProvider(std::vector<std::filesystem::path> pathsInUse = {});
    static FixedProcessProvider cannotTell();

    bool isInUse(const std::filesystem::path& location) const override;

private:
    std::vector<std::string> pathsInUse_;
    bool cannotTell_ = false;
};

}  // namespace dustlark::testing
