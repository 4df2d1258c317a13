// SystemScanner: construction, the scan with its fixed pass order, and the
// final sort.
#include "core/scanning/system_scanner.h"

#include "core/records/name_order.h"
#include "core/safety/app_activity.h"
#include "core/scanning/system_facts.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

SystemScanner::SystemScanner(SafetyPolicy policy, std::shared_ptr<const RunningProcessProvider> processes,
                             std::function<Date()> now, std::shared_ptr<const RunningApplicationList> applications)
    : policy_(std::move(policy)),
      processes_(processes ? std::move(processes) : std::make_shared<ProcfsProcessProvider>()),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      applications_(applications ? std::move(applications) : std::make_shared<ProcfsRunningApplicationList>()) {}

ScanSnapshot SystemScanner::scan() const {
    std::vector<CleanupCandidate> candidates;
    addKnownAppCaches(candidates);
    addAdobeCaches(candidates);
    addHomebrewCache(candidates);
    addPackageManagerCaches(candidates);
    addNpxPackages(candidates);
    addPlaywrightBrowsers(candidates);
    addDockerBuildCache(candidates);
    addUpdaterCaches(candidates);
    addProtectedLocations(candidates);

    const VolumeStats volume = SystemFacts::volumeStats(policy_.home());
    const Date date = std::chrono::system_clock::now();
    sortCandidates(candidates);
    return ScanSnapshot{date, std::move(candidates), volume.free, volume.usedPercent};
}

void SystemScanner::sortCandidates(std::vector<CleanupCandidate>& candidates) {
    const CaseInsensitiveNameOrder names;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&names](const CleanupCandidate& left, const CleanupCandidate& right) {
                         if (left.safety != right.safety) return left.safety < right.safety;
                         return names.before(left.name, right.name);
                     });
}

bool SystemScanner::somethingExists(const fs::path& location) {
    std::error_code error;
    return fs::exists(location, error);
}

bool SystemScanner::isApplicationRunning(AppFamily family) const {
    return AppActivity::isRunning(family, *applications_);
}

}  // namespace dustlark
