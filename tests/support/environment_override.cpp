/*
 * Changes one environment variable and restores it on destruction, an empty optional standing for
 * "not set" in both directions.
 */
#include "tests/support/environment_override.h"

#include <cstdlib>

namespace dustlark::testing {

namespace {

void setOrRemove(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

EnvironmentOverride::EnvironmentOverride(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copied before the change, as setenv may invalidate the pointer getenv gave. A variable that
    // was not set leaves previous_ empty, so the destructor removes it again.
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    setOrRemove(name_, value);
}

EnvironmentOverride::~EnvironmentOverride() { setOrRemove(name_, previous_); }

}  // namespace dustlark::testing
