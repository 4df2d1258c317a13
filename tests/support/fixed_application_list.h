// A running-application list that answers from a fixed list instead of the
// process table, and counts how often it was read.
#pragma once

#include "core/platform/running_application_list.h"

#include <atomic>
#include <string>
#include <vector>

namespace dustlark::testing {

class FixedApplicationList : public RunningApplicationList {
public:
    explicit FixedApplicationList(std::vector<RunningApplication> applications = {});
    // Applications known by their names only ("Claude", "Adobe Photoshop 2025").
    static FixedApplicationList named(const std::vector<std::string>& names);

    // Copies start with the count of the original. The count is kept safe
    // for the engine, which may read the list from several threads.
    FixedApplicationList(const FixedApplicationList& other)
        : applications_(other.applications_), readCount_(other.readCount_.load()) {}

    std::vector<RunningApplication> runningApplications() const override;

    int readCount() const { return readCount_; }

private:
    std::vector<RunningApplication> applications_;
    mutable std::atomic<int> readCount_ = 0;
};

}  // namespace dustlark::testing
