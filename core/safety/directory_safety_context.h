// A root folder that passed the safety policy's link walk and protection test
// when it was made. Only SafetyPolicy::directorySafetyContext makes one for its
// checks; callers hand it back to the policy's item checks.
#pragma once

#include <string>

namespace dustlark {

struct DirectorySafetyContext {
    // The root's literal path (standardised, links kept).
    std::string literalRoot;
    // The root's resolved path (links resolved, then standardised).
    std::string resolvedRoot;

    bool operator==(const DirectorySafetyContext&) const = default;
};

}  // namespace dustlark
