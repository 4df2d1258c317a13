/*
 * Judges whether one installed browser folder may be cleaned, from an install marker file, the
 * running processes and the builds that linked projects still name. `references` reads the link
 * files, then each linked project's manifest, and turns its entries into keys spelled like folder
 * names; `decide` looks a folder's last path component up among them. The two sides must therefore
 * spell a build alike. One unreadable link or manifest voids the whole result, and `decide` takes
 * that as possible use, not as no use.
 */
#include "core/developer_rules/playwright_browser_rule.h"

#include "core/developer_rules/tool_file_reading.h"
#include "core/paths/path_components.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace dustlark::PlaywrightBrowserRule {
namespace fs = std::filesystem;

namespace {

constexpr const char* reinstallSentence =
    "Playwright will fail on its next run until you run `npx playwright install`.";

// What is read from a project's "browsers.json": the "browsers" list, each
// entry with a "name" and a "revision" text. Other keys are ignored; a missing
// key or a value of another type makes the whole file unusable.
struct Entry {
    std::string name;
    std::string revision;
};

// All or nothing: one malformed entry rejects the whole list, because a dropped entry would make
// its build look unused. An empty array is valid and gives an empty list, which is not the same as
// nothing.
std::optional<std::vector<Entry>> decodeBrowsers(const std::string& bytes) {
    const std::optional<nlohmann::json> document = ToolFileReading::parseJSON(bytes);
    if (!document || !document->is_object()) return std::nullopt;
    const auto browsers = document->find("browsers");
    if (browsers == document->end() || !browsers->is_array()) return std::nullopt;
    std::vector<Entry> entries;
    for (const nlohmann::json& element : *browsers) {
        if (!element.is_object()) return std::nullopt;
        const auto name = element.find("name");
        const auto revision = element.find("revision");
        // The end checks must come before the type checks, since an end iterator may not be
        // dereferenced.
        if (name == element.end() || !name->is_string() || revision == element.end() || !revision->is_string()) {
            return std::nullopt;
        }
        entries.push_back(Entry{name->get<std::string>(), revision->get<std::string>()});
    }
    return entries;
}

// "chromium-headless-shell" at revision "1140" names the folder
// "chromium_headless_shell-1140".
std::string browserKey(const Entry& entry) {
    std::string key = entry.name;
    // Only the name is rewritten, before the revision is joined, so the "-" added below survives
    // as the separator.
    std::replace(key.begin(), key.end(), '-', '_');
    return key + "-" + entry.revision;
}

}  // namespace

const std::set<std::string, std::less<>>& families() {
    // Built on the first call and then shared. The transparent comparison lets callers look up a
    // `std::string_view` without making a string.
    static const std::set<std::string, std::less<>> names = {
        "chromium",
        "chromium_headless_shell",
        "chromium_tip_of_tree",
        "chromium_tip_of_tree_headless_shell",
        "firefox",
        "firefox_beta",
        "webkit",
        "ffmpeg",
        "winldd",
    };
    return names;
}

bool isBrowserDirectoryName(std::string_view name) {
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view family = name.substr(0, dash);
    const std::string_view build = name.substr(dash + 1);
    // The empty build needs its own test, because `all_of` is true for an empty range: "chromium-"
    // would otherwise pass.
    if (!families().contains(family) || build.empty()) return false;
    return std::all_of(build.begin(), build.end(), [](char character) { return character >= '0' && character <= '9'; });
}

bool hasInstallationMarker(const fs::path& browserFolder) {
    std::error_code error;
    // With an error code the call does not throw; a marker that cannot be checked counts as
    // absent, and `decide` then blocks the folder.
    return fs::exists(browserFolder / "INSTALLATION_COMPLETE", error);
}

std::optional<PlaywrightReferences> references(const fs::path& root) {
    const fs::path links = root / ".links";
    std::error_code error;
    // A missing folder gives nothing rather than an empty set, so without links no build is
    // reported as unused.
    if (!fs::is_directory(links, error)) return std::nullopt;

    std::vector<std::string> linkNames;
    // `increment` with an error code replaces `++`, which could throw. An error ends the loop just
    // as the last entry does, so `error` must be tested afterwards to tell a broken listing from a
    // complete one.
    for (fs::directory_iterator entry(links, error), end; !error && entry != end; entry.increment(error)) {
        linkNames.push_back(entry->path().filename().native());
    }
    if (error) return std::nullopt;
    // Directory order is unspecified; sorting keeps the project order, and so the paths that
    // `decide` shows, the same from run to run.
    std::sort(linkNames.begin(), linkNames.end());

    PlaywrightReferences result;
    for (const std::string& linkName : linkNames) {
        std::optional<std::string> bytes = ToolFileReading::readSmallFile(links / linkName);
        if (!bytes) return std::nullopt;
        const std::optional<std::string> text = ToolFileReading::validUTF8(std::move(*bytes));
        if (!text) return std::nullopt;
        const std::string projectPath = ToolFileReading::trimmingWhiteSpace(*text);
        // A blank link file names no project and is skipped; the other failures in this loop void
        // the whole result.
        if (projectPath.empty()) continue;
        // A path with a NUL character cannot name any file.
        if (projectPath.find('\0') != std::string::npos) return std::nullopt;
        if (!fs::exists(fs::path(projectPath), error) || error) return std::nullopt;

        const std::optional<std::string> manifest =
            ToolFileReading::readSmallFile(fs::path(projectPath) / "browsers.json");
        if (!manifest) return std::nullopt;
        const std::optional<std::vector<Entry>> entries = decodeBrowsers(*manifest);
        if (!entries) return std::nullopt;
        for (const Entry& entry : *entries) {
            const std::string key = browserKey(entry);
            // Both containers receive the same key, so `names` stays equal to the key set of
            // `projects`.
            result.names.insert(key);
            result.projects[key].push_back(projectPath);
        }
    }
    return result;
}

DeveloperCacheDecision decide(const fs::path& child, const std::optional<PlaywrightReferences>& references,
                              const RunningProcessProvider& processes) {
    // The checks run from the strictest outcome to the mildest: the two blocking reasons come
    // first, so neither missing references nor a project's use can turn a blocked folder into an
    // opt-in one.
    if (!hasInstallationMarker(child)) {
        return DeveloperCacheDecision::blocked("This browser install is incomplete (no INSTALLATION_COMPLETE marker).");
    }
    if (processes.isInUse(child)) return DeveloperCacheDecision::blocked("A running process is using this browser.");
    if (!references) {
        return DeveloperCacheDecision::optIn(
            std::string("Playwright's project links could not be read, so this browser may be in use. ") +
            reinstallSentence);
    }
    const auto projects = references->projects.find(lastPathComponent(child));
    if (projects != references->projects.end() && !projects->second.empty()) {
        const std::vector<std::string>& paths = projects->second;
        std::string text = "Used by " + std::to_string(paths.size()) + " project(s): ";
        // Three paths at most are listed, while the count covers them all: five paths give "Used
        // by 5 project(s): a, b, c".
        for (std::size_t index = 0; index < std::min<std::size_t>(paths.size(), 3); ++index) {
            if (index > 0) text += ", ";
            text += paths[index];
        }
        return DeveloperCacheDecision::optIn(text + ". " + reinstallSentence);
    }
    // Reached only when the install is complete, not in use, and the links were all read without
    // naming this build.
    return DeveloperCacheDecision::eligible();
}

}  // namespace dustlark::PlaywrightBrowserRule
