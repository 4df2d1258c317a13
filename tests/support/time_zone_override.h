// Sets (or, with nothing, removes) TZ for the life of the object and makes the
// C library read it, then puts back what was there and reads that again.
#pragma once

#include "tests/support/environment_override.h"

#include <optional>
#include <string>

namespace dustlark::testing {

class TimeZoneOverride {
public:
    explicit TimeZoneOverride(const std::optional<std::string>& value);
    TimeZoneOverride(const TimeZoneOverride&) = delete;
    TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

private:
    // Reads TZ when it ends, after the variable below was put back.
    struct ReadOnEnd {
        ~ReadOnEnd();
    };
    ReadOnEnd readOnEnd_;
    EnvironmentOverride variable_;
};

}  // namespace dustlark::testing
