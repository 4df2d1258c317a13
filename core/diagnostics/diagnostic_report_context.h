// What the application puts into a diagnostic report besides the scan and the
// latest maintenance result: its version, the user's written feedback, the
// weekly-maintenance settings shown in the window, the selection and, when
// the user allows it, the tail of the maintenance log.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace dustlark {

struct DiagnosticReportContext {
    std::string appVersion;
    std::string appBuild;
    // As typed; the report trims and shortens it.
    std::string feedback;
    bool scheduleEnabled;
    // The weekly schedule's display text.
    std::string scheduleDescription;
    std::int64_t minimumFreeGiB;
    std::int64_t maximumUsedPercent;
    std::set<std::string> selectedCandidateIDs;
    // Absent when the user chose not to include the log.
    std::optional<std::string> recentLog;
};

}  // namespace dustlark
