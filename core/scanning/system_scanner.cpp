// SystemScanner: construction, the scan with its fixed pass order, and the
// final sort.
#include "core/scanning/system_scanner.h"

#include "core/records/name_order.h"
#include "core/safety/app_activity.h"
#include "core/scanning/system_facts.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

// A null provider, clock or list is replaced here, so later code such as isApplicationRunning can
// use the members without a check.
SystemScanner::SystemScanner(SafetyPolicy policy, std::shared_ptr<const RunningProcessProvider> processes,
                             std::function<Date()> now, std::shared_ptr<const RunningApplicationList> applications)
    : policy_(std::move(policy)),
      processes_(processes ? std::move(processes) : std::make_shared<ProcfsProcessProvider>()),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      applications_(applications ? std::move(applications) : std::make_shared<ProcfsRunningApplicationList>()) {}

ScanSnapshot SystemScanner::scan() const {
    // The queries only read and wait; they start first so that the slowest of
    // them overlaps the measuring rather than adding to it.
    const auto ask = [this](const char* named, const std::vector<std::string>& arguments) {
        // The arguments are held by reference, which works because callers pass the static query
        // vectors; a temporary list would be gone before the thread reads it.
        const auto query = [this, named, &arguments] { return askTool(named, arguments); };
        try {
            // The async policy is named because the default one may defer the query silently, and
            // then nothing would overlap the measuring.
            return std::async(std::launch::async, query);
        } catch (const std::system_error&) {
            // No thread to spare: the query runs when its answer is needed.
            return std::async(std::launch::deferred, query);
        }
    };
    std::future<ToolAnswer> npm = ask("npm", npmQuery);
    std::future<ToolAnswer> pnpm = ask("pnpm", pnpmQuery);
    std::future<ToolAnswer> pip = ask("python3", pipQuery);
    std::future<ToolAnswer> pipFolder = ask("python3", pipFolderQuery);
    std::future<ToolAnswer> docker = ask("docker", dockerQuery);

    // Every pass fills its own list; the lists are joined in pass order.
    std::vector<CleanupCandidate> knownApps, adobe, homebrew, packageManagers, npx, playwright, dockerCache, updaters,
        protectedRows;
    addKnownAppCaches(knownApps);
    addAdobeCaches(adobe);
    addHomebrewCache(homebrew);
    addNpxPackages(npx);
    addPlaywrightBrowsers(playwright);
    addUpdaterCaches(updaters);
    addProtectedLocations(protectedRows);
    // These two passes run last because get() blocks until the tool has answered, or runs a
    // deferred query right here. Each future can be read only once.
    addPackageManagerCaches(packageManagers, npm.get(), pnpm.get(), pip.get(), pipFolder.get());
    addDockerBuildCache(dockerCache, docker.get());

    std::vector<CleanupCandidate> candidates;
    // This order, not the order of the calls above, decides the joined list: package manager rows
    // are filled late but still stand before the npx rows.
    for (std::vector<CleanupCandidate>* rows : {&knownApps, &adobe, &homebrew, &packageManagers, &npx, &playwright,
                                                &dockerCache, &updaters, &protectedRows}) {
        std::move(rows->begin(), rows->end(), std::back_inserter(candidates));
    }

    // A volume that cannot be read gives empty figures and the scan still succeeds. The percentage
    // is cut, not rounded: 255 of 1000 bytes available means 74.5 percent used, given as 74.
    const VolumeStats volume = SystemFacts::volumeStats(policy_.home());
    const Date date = std::chrono::system_clock::now();
    sortCandidates(candidates);
    return ScanSnapshot{date, std::move(candidates), volume.free, volume.usedPercent};
}

void SystemScanner::sortCandidates(std::vector<CleanupCandidate>& candidates) {
    const CaseInsensitiveNameOrder names;
    // Stability matters: rows equal in safety and name keep their pass order, so equal input gives
    // equal output.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&names](const CleanupCandidate& left, const CleanupCandidate& right) {
                         // Compares the enumerators' values, so reordering the safety levels'
                         // declaration would reorder the snapshot.
                         if (left.safety != right.safety) return left.safety < right.safety;
                         return names.before(left.name, right.name);
                     });
}

bool SystemScanner::somethingExists(const fs::path& location) {
    std::error_code error;
    // With an error code, exists() returns false instead of throwing, so a location that cannot be
    // examined counts as absent.
    return fs::exists(location, error);
}

bool SystemScanner::isApplicationRunning(AppFamily family) const {
    return AppActivity::isRunning(family, *applications_);
}

}  // namespace dustlark
