// Is some running process using this folder? The npx and Playwright rules,
// the scanner and the cleanup engine ask through this interface, so that tests
// and other systems can pass their own provider.
#pragma once

#include <filesystem>

namespace dustlark {

class RunningProcessProvider {
public:
    virtual ~RunningProcessProvider() = default;
    // True when a running process refers to the location, and also when the
    // provider cannot tell.
    virtual bool isInUse(const std::filesystem::path& location) const = 0;
};

}  // namespace dustlark
