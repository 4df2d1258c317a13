// Sets (or, with nothing, removes) an environment variable of this process
// for the life of the object, then puts back what was there.
#pragma once

#include <optional>
#include <string>

namespace dustlark::testing {

class EnvironmentOverride {
public:
    EnvironmentOverride(std::string name, const std::optional<std::string>& value);
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace dustlark::testing
