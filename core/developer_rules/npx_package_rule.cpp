/*
 * Judges from the state of the disk and the running processes whether a package folder may go, and
 * finds a name to show for it. The decision passes the layout, lock, process and age checks in
 * that order, and the first that fails supplies the reason. Nothing is kept between calls, so each
 * decision examines the folder anew. The label alone reads the contents of the manifest, and an
 * unusable one costs only the nicer name.
 */
#include "core/developer_rules/npx_package_rule.h"

#include "core/developer_rules/developer_file_times.h"
#include "core/developer_rules/tool_file_reading.h"
#include "core/paths/path_components.h"

#include <chrono>
#include <map>
#include <optional>
#include <system_error>

namespace dustlark::NpxPackageRule {
namespace fs = std::filesystem;

namespace {

// The part of a package's "package.json" that is read. No "dependencies" key
// (or a null one) means no dependencies; any other value than an object of
// texts makes the whole file unusable.
struct Manifest {
    std::optional<std::map<std::string, std::string>> dependencies;
};

std::optional<Manifest> decodeManifest(const std::string& bytes) {
    const std::optional<nlohmann::json> document = ToolFileReading::parseJSON(bytes);
    if (!document || !document->is_object()) return std::nullopt;
    Manifest manifest;
    const auto found = document->find("dependencies");
    if (found == document->end() || found->is_null()) return manifest;
    if (!found->is_object()) return std::nullopt;
    std::map<std::string, std::string> dependencies;
    for (const auto& [name, version] : found->items()) {
        // One value that is not text discards the names gathered so far: {"a": "1", "b": 2} leads
        // `label` to the folder name, not to "a".
        if (!version.is_string()) return std::nullopt;
        dependencies[name] = version.get<std::string>();
    }
    manifest.dependencies = std::move(dependencies);
    return manifest;
}

bool somethingExists(const fs::path& location) {
    std::error_code error;
    return fs::exists(location, error);
}

}  // namespace

bool isPackageName(std::string_view name) {
    static constexpr std::string_view nameCharacters = "0123456789abcdef";
    if (name.size() != 16) return false;
    for (char character : name) {
        if (nameCharacters.find(character) == std::string_view::npos) return false;
    }
    return true;
}

bool hasExpectedLayout(const fs::path& packageFolder) {
    std::error_code error;
    if (fs::is_directory(packageFolder / "node_modules", error)) return true;
    return somethingExists(packageFolder / "package.json");
}

std::string label(const fs::path& packageFolder) {
    const std::string folderName = lastPathComponent(packageFolder);
    const std::optional<std::string> bytes = ToolFileReading::readSmallFile(packageFolder / "package.json");
    if (!bytes) return folderName;
    const std::optional<Manifest> manifest = decodeManifest(*bytes);
    if (!manifest || !manifest->dependencies || manifest->dependencies->empty()) return folderName;
    // The map keeps its keys sorted, so the order in the file does not matter: "zx" followed by
    // "cowsay" gives "cowsay".
    return manifest->dependencies->begin()->first;
}

DeveloperCacheDecision decide(const fs::path& child, Date now, const RunningProcessProvider& processes) {
    if (!hasExpectedLayout(child))
        return DeveloperCacheDecision::blocked("This folder does not look like an npx install.");
    if (somethingExists(child / "concurrency.lock")) {
        return DeveloperCacheDecision::blocked("An npx install or run is in progress (concurrency.lock is present).");
    }
    if (processes.isInUse(child)) return DeveloperCacheDecision::blocked("A running process is using this package.");

    // The folder's own time is required, since without it no age can be shown; the entries below
    // may be missing.
    const std::optional<Date> folderDate = DeveloperFileTimes::modified(child);
    if (!folderDate) return DeveloperCacheDecision::blocked("Could not read this folder's modification time.");
    Date lastChange = *folderDate;
    // A folder's time does not move when a file inside it is rewritten in place, so the newest of
    // these times counts. An entry without a readable time is passed over.
    for (const char* entry : {"package.json", "package-lock.json", "node_modules"}) {
        if (const std::optional<Date> date = DeveloperFileTimes::modified(child / entry); date && *date > lastChange) {
            lastChange = *date;
        }
    }

    // 30 × 86,400 = 2,592,000 seconds. A last change exactly that old is stale, one a nanosecond
    // newer is not, and a time later than `now` also blocks the package.
    const std::chrono::seconds window(staleDays * 86'400);
    // A `now` so early that the window reaches before the first Date leaves
    // nothing old enough.
    const bool stale = now.time_since_epoch() >= Date::duration::min() + window && lastChange <= now - window;
    if (stale) return DeveloperCacheDecision::eligible();
    return DeveloperCacheDecision::blocked("Installed or updated within the last " + std::to_string(staleDays) +
                                           " days.");
}

}  // namespace dustlark::NpxPackageRule
