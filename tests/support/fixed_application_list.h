// A running-application list that answers from a fixed list instead of the
// process table, and counts how often it was read.
#pragma once

#include "core/platform/running_application_list.h"

#include <string>
#include <vector>

namespace dustlark::testing {

class FixedApplicationList : public RunningApplicationList {
public:
    explicit FixedApplicationList(std::vector<RunningApplication> applications = {});
    // Applications known by their names only ("Claude", "Adobe Photoshop 2025").
    static FixedApplicationList named(const std::vector<std::string>& names);

    std::vector<RunningApplication> runningApplications() const override;

    int readCount() const { return readCount_; }

private:
    std::vector<RunningApplication> applications_;
    mutable int readCount_ = 0;
};

}  // namespace dustlark::testing
