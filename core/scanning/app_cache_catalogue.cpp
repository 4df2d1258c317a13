// The desktop-application rows of the catalogue: the Claude and Codex caches,
// the Camera Raw caches that only the user cleans, and the Adobe-managed caches
// that are only reported.
#include "core/paths/path_forms.h"
#include "core/platform/platform_folders.h"
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"

#include <system_error>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

// A cache that belongs to one application. The folder is relative to the home folder. The
// identifier and folder must agree with the pair that SafetyPolicy approves, because validation
// passes a candidate only on the folder approved for its identifier.
struct KnownAppCache {
    const char* id;
    const char* name;
    const char* folder;
    // Decides which application must be closed before the cache is measured, and is named in the
    // blocked message.
    AppFamily family;
    const char* reason;
};

constexpr KnownAppCache knownAppCaches[] = {
    {"claude-cache", "Claude Cache", "Library/Application Support/Claude/Cache", AppFamily::claude,
     "Re-creatable Electron web cache."},
    {"claude-code-cache", "Claude Code Cache", "Library/Application Support/Claude/Code Cache", AppFamily::claude,
     "Re-creatable compiled Electron code cache."},
    {"claude-gpu-cache", "Claude GPU Cache", "Library/Application Support/Claude/GPUCache", AppFamily::claude,
     "Re-creatable graphics cache."},
    {"codex-cache", "Codex Cache", "Library/Caches/Codex", AppFamily::codex,
     "Re-creatable Codex desktop application cache."},
    {"codex-bundle-cache", "Codex Bundle Cache", "Library/Caches/com.openai.codex", AppFamily::codex,
     "Re-creatable macOS bundle cache."},
};

// Has no family or reason of its own: these rows all use AppFamily::adobe and the one shared
// reason below.
struct CameraRawCache {
    const char* id;
    const char* name;
    const char* folder;
};

constexpr CameraRawCache cameraRawCaches[] = {
    {"adobe-camera-raw-cache-v2", "Adobe Camera Raw Cache", "Library/Caches/Adobe Camera Raw 2"},
    {"adobe-camera-raw-cache-legacy", "Adobe Camera Raw Legacy Cache", "Library/Caches/Adobe Camera Raw"},
};

constexpr const char* cameraRawReason =
    "Adobe-documented, re-creatable Camera Raw cache. Manual only; excluded from weekly maintenance. Image previews "
    "may rebuild after cleanup.";

// A cache that is reported with no cleanup action. The reason given here stands only when the
// folder can be measured; otherwise addAdobeCaches replaces it.
struct AdobeManagedCache {
    const char* id;
    const char* name;
    const char* folder;
    const char* reason;
};

constexpr const char* sharedMediaCacheReason =
    "Premiere, After Effects, and Media Encoder can share or relocate this cache. Use Adobe's Media Cache settings to "
    "remove unused files.";

constexpr AdobeManagedCache adobeManagedCaches[] = {
    {"adobe-review-camera-raw-bigtable", "Adobe Camera Raw Auxiliary Cache",
     "Library/Caches/Adobe Camera Raw BigTableGroupCache",
     "This related Camera Raw data is reported for visibility but is not included in automatic cleanup. Review it in "
     "Finder or use Adobe's own cache controls."},
    {"adobe-review-premiere-media-cache", "Adobe Shared Media Cache",
     "Library/Application Support/Adobe/Common/Media Cache", sharedMediaCacheReason},
    {"adobe-review-premiere-media-files", "Adobe Shared Media Cache Files",
     "Library/Application Support/Adobe/Common/Media Cache Files", sharedMediaCacheReason},
    {"adobe-review-after-effects-disk-cache", "After Effects Disk Cache", "Library/Caches/Adobe/After Effects",
     "After Effects can relocate this cache and manages it by version. Use Empty Disk Cache inside After Effects "
     "before deleting it manually."},
};

// Separates the two explanations for an unmeasured Adobe-managed folder: one below this location
// is described as protected application data, one elsewhere as a failed path check.
constexpr const char* adobeApplicationData = "Library/Application Support/Adobe";

}  // namespace

// Lists the folders of all three tables in table order, whether or not they exist, so a new table
// entry is included here without further change.
std::vector<fs::path> SystemScanner::applicationCacheFolders() const {
    std::vector<fs::path> folders;
    for (const KnownAppCache& cache : knownAppCaches) {
        folders.push_back(PlatformFolders::location(policy_.home(), cache.folder));
    }
    for (const CameraRawCache& cache : cameraRawCaches) {
        folders.push_back(PlatformFolders::location(policy_.home(), cache.folder));
    }
    for (const AdobeManagedCache& cache : adobeManagedCaches) {
        folders.push_back(PlatformFolders::location(policy_.home(), cache.folder));
    }
    return folders;
}

void SystemScanner::addKnownAppCaches(std::vector<CleanupCandidate>& candidates) const {
    for (const KnownAppCache& cache : knownAppCaches) {
        const fs::path folder = PlatformFolders::location(policy_.home(), cache.folder);
        // A missing cache gives no row at all, rather than a row of zero bytes.
        if (!somethingExists(folder)) continue;
        // Asked once for each row and kept, so that the size, the default selection and the
        // blocked message all rest on the same answer even if the application starts or quits
        // meanwhile.
        const bool running = isApplicationRunning(cache.family);
        candidates.push_back(CleanupCandidate{
            cache.id,
            cache.name,
            "AI applications",
            SafetyLevel::safe,
            cache.reason,
            folder.native(),
            running ? std::nullopt : SystemFacts::directorySize(folder),
            std::nullopt,
            CleanupAction::removeDirectory(folder),
            !running,
            cache.family,
            running ? std::optional<std::string>("Close " + capitalizedName(cache.family) + " to scan and clean")
                    : std::nullopt,
        });
    }
}

// Adds the directly cleanable Camera Raw rows first, then the report-only rows. A caller that
// already knows whether Adobe is open passes the answer in; only an empty optional triggers the
// process check, so a passed false is honoured.
void SystemScanner::addAdobeCaches(std::vector<CleanupCandidate>& candidates, std::optional<bool> isAdobeOpen) const {
    const bool adobeOpen = isAdobeOpen ? *isAdobeOpen : isApplicationRunning(AppFamily::adobe);

    for (const CameraRawCache& cache : cameraRawCaches) {
        const fs::path folder = PlatformFolders::location(policy_.home(), cache.folder);
        if (!somethingExists(folder)) continue;
        // Built without a size, because the policy has to judge the complete candidate before its
        // folder is read. The row is never selected by default, even with Adobe closed.
        CleanupCandidate row{
            cache.id,
            cache.name,
            "Adobe",
            SafetyLevel::safe,
            cameraRawReason,
            folder.native(),
            std::nullopt,
            std::nullopt,
            CleanupAction::removeDirectory(folder),
            false,
            AppFamily::adobe,
            adobeOpen ? std::optional<std::string>("Close Adobe apps to scan and clean") : std::nullopt,
        };
        // The check must come before directorySize, since a refused location is promised not to be
        // inspected. The level has to be safe at this point, as validation passes no other level.
        const bool refused = policy_.validate(row).has_value();
        if (refused) {
            // The refused row keeps its identifier and folder but drops to review level, with no
            // action, no size and no application to close, so closing Adobe is not suggested as a
            // remedy.
            candidates.push_back(CleanupCandidate{
                cache.id,
                cache.name,
                "Adobe",
                SafetyLevel::review,
                "This Camera Raw location does not pass the direct-cleanup safety boundary. Dustlark will not "
                "inspect or clean it.",
                folder.native(),
                std::nullopt,
                std::nullopt,
                CleanupAction::none(),
                false,
                std::nullopt,
                "Location failed safety checks",
            });
            continue;
        }
        // With Adobe open the size stays empty and the blocked message set above tells the user
        // why.
        if (!adobeOpen) row.estimatedBytes = SystemFacts::directorySize(folder);
        candidates.push_back(std::move(row));
    }

    const std::string adobeData = literalPath(PlatformFolders::location(policy_.home(), adobeApplicationData));
    for (const AdobeManagedCache& cache : adobeManagedCaches) {
        const fs::path folder = PlatformFolders::location(policy_.home(), cache.folder);
        if (!somethingExists(folder)) continue;
        // Compares literal paths. For example, Library/Application Support/Adobe/Common/Media
        // Cache lies inside the Adobe data folder, while Library/Caches/Adobe/After Effects does
        // not.
        const bool insideAdobeData = isPathInside(literalPath(folder), adobeData);
        CleanupCandidate row{
            cache.id,        cache.name,   "Adobe-managed cache", SafetyLevel::review,   cache.reason,
            folder.native(), std::nullopt, std::nullopt,          CleanupAction::none(), false,
            std::nullopt,    std::nullopt,
        };
        // A context exists only for an unprotected folder inside the home folder with no symbolic
        // link on its way, so this test decides whether the folder may be measured. The row is
        // added in all three branches; only its size, reason and blocked message differ.
        if (policy_.directorySafetyContext(folder)) {
            row.estimatedBytes = SystemFacts::directorySize(folder);
        } else if (insideAdobeData) {
            row.reason =
                "This shared Adobe application-data location is protected and is not measured. Dustlark will never "
                "clean it; use Review in Finder or Adobe's own cache controls.";
            row.blockedReason = "Size not measured—Adobe application data is protected";
        } else {
            row.reason =
                "This Adobe-managed location was not measured because its path failed the safety boundary. Review "
                "it manually in Finder.";
            row.blockedReason = "Location not measured—review manually";
        }
        candidates.push_back(std::move(row));
    }
}

}  // namespace dustlark
