/*
 * Answers each request with a copy of a list set at construction and adds one to a counter.
 */
#include "tests/support/fixed_application_list.h"

#include <optional>

namespace dustlark::testing {

FixedApplicationList::FixedApplicationList(std::vector<RunningApplication> applications)
    : applications_(std::move(applications)) {}

FixedApplicationList FixedApplicationList::named(const std::vector<std::string>& names) {
    std::vector<RunningApplication> applications;
    // Only the first field is filled; the second stays empty, so nothing but the name can match.
    for (const std::string& name : names) applications.push_back({name, std::nullopt});
    return FixedApplicationList(std::move(applications));
}

std::vector<RunningApplication> FixedApplicationList::runningApplications() const {
    ++readCount_;
    return applications_;
}

}  // namespace dustlark::testing
