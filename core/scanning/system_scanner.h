// The scanner: turns one user's home folder into a ScanSnapshot, the complete
// and sorted catalogue of cleanup candidates with their sizes, safety levels,
// reasons, planned actions and blocking reasons, plus the free space and used
// share of the home folder's volume.
//
// A scan only reads: it deletes nothing, and every child process it starts is
// a read-only tool query. Callers build one scanner per scan and drop it; the
// scanner keeps nothing between scans. Nothing in a scan throws: every problem
// omits a row, selects a fallback or becomes a row's text.
//
// The catalogue passes live in their own files: app_cache_catalogue.cpp (the
// desktop applications and Adobe), developer_tool_catalogue.cpp (Homebrew, the
// package managers, npx, Playwright, Docker) and reported_location_catalogue.cpp
// (updater data and the locations that are never cleaned); the tool queries
// and command rows in scanner_tool_queries.cpp, and where the pip row looks
// for pip's cache in pip_cache_folder.cpp.
#pragma once

#include "core/platform/procfs_process_provider.h"
#include "core/platform/procfs_running_application_list.h"
#include "core/platform/running_application_list.h"
#include "core/platform/running_process_provider.h"
#include "core/records/models.h"
#include "core/safety/safety_policy.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dustlark {

class SystemScanner {
public:
    // `processes` answers the npx and Playwright rules; `now` is read once per
    // npx package folder and by nothing else; `applications` tells which
    // desktop applications are open. A null provider, clock or list stands
    // for the live one.
    explicit SystemScanner(
        SafetyPolicy policy = SafetyPolicy(),
        std::shared_ptr<const RunningProcessProvider> processes = std::make_shared<ProcfsProcessProvider>(),
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); },
        std::shared_ptr<const RunningApplicationList> applications = std::make_shared<ProcfsRunningApplicationList>());

    // Runs the nine passes, reads the volume figures, takes the date from the
    // system clock and returns the candidates sorted by safety, then name. The
    // tool queries start at once, on threads of their own, while the
    // folders are measured; the rows are put together in the fixed pass
    // order, so the snapshot is the one the passes run in turn would give.
    // May be called again; each call starts afresh.
    ScanSnapshot scan() const;

    const SafetyPolicy& policy() const { return policy_; }

    // The passes, in the order scan() runs them. Each appends its rows to
    // `candidates` in its own fixed order.

    // The Claude and Codex desktop caches.
    void addKnownAppCaches(std::vector<CleanupCandidate>& candidates) const;
    // The Camera Raw caches, then the Adobe-managed caches that are only
    // reported. Without `isAdobeOpen` the running-application check is asked
    // once, at the start, whatever exists.
    void addAdobeCaches(std::vector<CleanupCandidate>& candidates,
                        std::optional<bool> isAdobeOpen = std::nullopt) const;
    // Files older than 30 days in the Homebrew download cache.
    void addHomebrewCache(std::vector<CleanupCandidate>& candidates) const;
    // npm, then pnpm, then pip. The pip row names, measures and plans the
    // folder "pip cache dir" reports, as pipCacheFolder decides it: a folder
    // outside the home folder, or reached through a link below it, makes it a
    // review row without size or action, blocked with "Outside the home
    // folder—change tool settings"; a protected folder, or one that holds
    // more than pip's cache, makes it the protected command row.
    void addPackageManagerCaches(std::vector<CleanupCandidate>& candidates) const;
    void addNpxPackages(std::vector<CleanupCandidate>& candidates) const;
    void addPlaywrightBrowsers(std::vector<CleanupCandidate>& candidates) const;
    void addDockerBuildCache(std::vector<CleanupCandidate>& candidates) const;
    void addUpdaterCaches(std::vector<CleanupCandidate>& candidates) const;
    // The "Never clean" rows.
    void addProtectedLocations(std::vector<CleanupCandidate>& candidates) const;

    // The operations the passes share.

    // The executable a tool query or cleanup command uses: the first of the
    // nvm version bins (".nvm/versions/node/<entry>/bin", entries by name in
    // descending text order), then "/opt/homebrew/bin", "/usr/local/bin",
    // "/usr/bin" and "/bin" that holds an executable file `named` (links
    // followed). The path is returned as formed, not resolved.
    std::optional<std::filesystem::path> command(const std::string& named) const;

    // Runs one tool query in the command working folder with the prepared
    // environment, both output streams in one pipe, and waits for it. The
    // trimmed output, or nothing when the working folder itself is a symbolic
    // link (then nothing is created or started), the tool cannot start, exits
    // other than with 0, writes text that is not UTF-8 or writes only white
    // space. A linked folder further up its way is followed.
    std::optional<std::string> readOnlyOutput(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments) const;

    // A folder a tool reported: "~" is the home folder, "~/rest" lies below
    // it, "/…" is taken as written; anything else (a relative path, a warning
    // before the path) is nothing.
    std::optional<std::filesystem::path> resolvePath(std::string_view text) const;

    // The real folders (not links, not hidden) directly inside an npx or
    // Playwright root, by name in ascending text order; none when the policy
    // refuses the root or it cannot be listed.
    std::vector<std::filesystem::path> developerChildren(const std::filesystem::path& root) const;

    // The builder of every command row. A measurement folder that the policy
    // protects turns the row into a review row without size or action,
    // blocked with "Protected location—change tool settings".
    CleanupCandidate commandCandidate(const std::string& id, const std::string& name, const std::string& reason,
                                      const std::string& location, std::optional<std::int64_t> estimatedBytes,
                                      const std::optional<std::filesystem::path>& measurementURL,
                                      const std::filesystem::path& executable,
                                      const std::vector<std::string>& arguments, bool defaultEnabled) const;
    // The review row without size or action of a tool whose cache folder may
    // not be inspected or cleaned, blocked with "Protected location—change
    // tool settings".
    static CleanupCandidate protectedCommandCandidate(const std::string& id, const std::string& name,
                                                      const std::string& location);

    // The reclaimable build cache in Docker's "system df" JSON lines: the
    // first object of texts whose "Type" is "Build Cache" and that has a
    // "Reclaimable" value decides; nothing when there is none.
    static std::optional<std::int64_t> dockerBuildCacheBytes(std::string_view output);

    // The sum of the sizes on the "cache size:" and "wheels size:" lines of
    // "pip cache info" (any letter case); 0 when there are none.
    static std::int64_t pipCacheBytes(std::string_view output);

    // The scan's final order, stable: safe, review, protected; within one
    // safety level by name, compared case-insensitively by the collation of
    // the environment's locale (the root collation when the locale is POSIX).
    static void sortCandidates(std::vector<CleanupCandidate>& candidates);

private:
    // What one read-only tool query found: the tool, when it is installed,
    // and what the query answered.
    struct ToolAnswer {
        std::optional<std::filesystem::path> executable;
        std::optional<std::string> output;
    };
    // The arguments of the read-only queries: pip is asked for its sizes and
    // for its folder.
    static const std::vector<std::string> npmQuery, pnpmQuery, pipQuery, pipFolderQuery, dockerQuery;

    // Looks the tool up and, when it is there, runs the query.
    ToolAnswer askTool(const std::string& named, const std::vector<std::string>& arguments) const;
    void addPackageManagerCaches(std::vector<CleanupCandidate>& candidates, const ToolAnswer& npm,
                                 const ToolAnswer& pnpm, const ToolAnswer& pip, const ToolAnswer& pipFolder) const;
    // The folder the pip row names and whether it may be offered.
    struct PipCacheFolder {
        enum class Standing {
            offered,            // below the home folder, no link on the way
            outsideHome,        // outside the home folder or reached through a link below it
            protectedLocation,  // in a protected location, or holding files that are not pip's cache
        };
        std::filesystem::path folder;
        Standing standing;
    };
    // The folder pip keeps its cache in, from its answer to "cache dir". A
    // protected folder stands as such, whether or not it exists. Otherwise an
    // answer that is not one line naming an existing folder, or that names
    // the usual "Library/Caches/pip" however it is reached (pip resolves
    // links, and users move that folder to another disk), gives the usual
    // folder, offered. Any other folder must lie below the home folder with
    // no link on its way from there (the home folder itself may be reached
    // through one), and must hold none of the occupied locations, of which
    // `otherCaches` are the npm and pnpm folders of this scan.
    PipCacheFolder pipCacheFolder(const ToolAnswer& folderAnswer,
                                  const std::vector<std::filesystem::path>& otherCaches) const;
    // The locations below the home folder that a tool's cache folder may not
    // hold: Dustlark's own files, the tools it runs, the catalogue's folders
    // and the protected locations.
    std::vector<std::filesystem::path> occupiedLocations() const;
    // The folders of the application and Adobe rows.
    std::vector<std::filesystem::path> applicationCacheFolders() const;
    void addDockerBuildCache(std::vector<CleanupCandidate>& candidates, const ToolAnswer& docker) const;

    // The catalogue's existence test: links are followed, so a dangling link
    // is nothing.
    static bool somethingExists(const std::filesystem::path& location);
    bool isApplicationRunning(AppFamily family) const;

    SafetyPolicy policy_;
    std::shared_ptr<const RunningProcessProvider> processes_;
    std::function<Date()> now_;
    std::shared_ptr<const RunningApplicationList> applications_;
};

}  // namespace dustlark
