// The catalogue rows that are only reported, never cleaned: application
// updater data and the protected "Never clean" locations.
#include "core/developer_rules/developer_file_times.h"
#include "core/paths/path_forms.h"
#include "core/platform/platform_folders.h"
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"

#include <chrono>
#include <sys/stat.h>
#include <system_error>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds thirtyDays(2'592'000);

// Rows built here have no size, no measurement path and no action, and they start disabled, so
// they only inform.
CleanupCandidate neverCleanRow(std::string id, std::string name, std::string reason, std::string location) {
    return CleanupCandidate{
        std::move(id),       std::move(name), "Never clean", SafetyLevel::protected_, std::move(reason),
        std::move(location), std::nullopt,    std::nullopt,  CleanupAction::none(),   false,
        std::nullopt,        std::nullopt,
    };
}

}  // namespace

// Works in two passes: the first gathers the visible entries of the cache folder, the second keeps
// old updater folders and measures them.
void SystemScanner::addUpdaterCaches(std::vector<CleanupCandidate>& candidates) const {
    const fs::path caches = PlatformFolders::location(policy_.home(), "Library/Caches");
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(caches, error), end; !error && entry != end; entry.increment(error)) {
        if (!entry->path().filename().native().starts_with(".")) entries.push_back(entry->path());
    }
    // Checked before any row is added, so a cache folder that is missing or whose listing fails
    // midway adds no rows rather than some of them.
    if (error) return;

    const Date cutoff = std::chrono::system_clock::now() - thirtyDays;
    for (const fs::path& folder : entries) {
        const std::string name = folder.filename().native();
        // The suffixes are compared with exact letter case, so "editor-updater" passes and
        // "editor-Updater" does not.
        if (!name.ends_with("-updater") && !name.ends_with(".ShipIt")) continue;
        struct stat status {};
        // lstat looks at the entry itself, so a link to a folder is skipped and its target is
        // never measured.
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        const std::optional<Date> modified = DeveloperFileTimes::modified(folder);
        // A folder whose time cannot be read is left out, and so is one modified exactly thirty
        // days ago, because the comparison is strict.
        if (!modified || !(*modified < cutoff)) continue;
        candidates.push_back(CleanupCandidate{
            "updater:" + name,
            name,
            "Updater data",
            SafetyLevel::review,
            "Updater data can contain staged application updates. Dustlark reports this location but never cleans it.",
            folder.native(),
            SystemFacts::directorySize(folder),
            std::nullopt,
            CleanupAction::none(),
            false,
            std::nullopt,
            std::nullopt,
        });
    }
}

void SystemScanner::addProtectedLocations(std::vector<CleanupCandidate>& candidates) const {
    // A pattern gives one row for its parent folder, however many children start with the prefix.
    for (const ProtectedChildPattern& pattern : policy_.protectedChildPatterns()) {
        bool matched = false;
        std::error_code error;
        for (fs::directory_iterator entry(pattern.parent, error), end; !error && entry != end; entry.increment(error)) {
            // The loop runs on after a match, so an error later in the listing still drops the row
            // below.
            if (entry->path().filename().native().starts_with(pattern.prefix)) matched = true;
        }
        if (error || !matched) continue;
        candidates.push_back(neverCleanRow("protected:" + literalPath(pattern.parent) + "/" + pattern.prefix + "*",
                                           pattern.name, pattern.reason, pattern.parent.native()));
    }
    for (const ProtectedLocation& location : policy_.protectedLocations()) {
        // Unlike the patterns above, these are single paths, and one where nothing exists gets no
        // row.
        if (!somethingExists(location.url)) continue;
        candidates.push_back(neverCleanRow("protected:" + literalPath(location.url), location.name, location.reason,
                                           location.url.native()));
    }
}

}  // namespace dustlark
