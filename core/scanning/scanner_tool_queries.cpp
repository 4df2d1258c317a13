// SystemScanner's tool queries: finding a tool, running a read-only query,
// reading what it printed, and building the row of a tool's cleanup command.
#include "core/developer_rules/tool_file_reading.h"
#include "core/platform/child_process.h"
#include "core/platform/command_environment.h"
#include "core/platform/platform_folders.h"
#include "core/records/byte_counts.h"
#include "core/scanning/human_byte_parser.h"
#include "core/scanning/system_scanner.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

// Tried in this order, after the Node version folders that `command` puts in front.
constexpr const char* fixedSearchFolders[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};

// A regular file (links followed) that this process may execute.
bool isExecutableFile(const fs::path& location) {
    struct stat status {};
    // The regular-file test is needed because access with X_OK also succeeds on a folder that may
    // be entered.
    if (::stat(location.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return ::access(location.c_str(), X_OK) == 0;
}

// The lines of `text` split at line feeds, empty ones dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\n\nb" gives "a" and "b";
    // a carriage return before a line feed stays in its line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        // The last line has no line feed. Without this stop, `end + 1` would wrap to 0, nothing
        // would be removed and the loop would never finish.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The category of a command row.
std::string commandCategory(const std::string& id) { return id.starts_with("docker") ? "Docker" : "Developer tools"; }

// The length is narrowed to 32 bits, so callers must pass at most INT32_MAX bytes; `pipCacheBytes`
// tests each line first.
icu::UnicodeString caseFolded(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase();
    return unicode;
}

}  // namespace

// Builds an ordered list of folders and returns the first one's executable of that name, so a tool
// under a Node version wins over one in the fixed folders.
std::optional<fs::path> SystemScanner::command(const std::string& named) const {
    std::vector<fs::path> folders;

    const fs::path nvmVersions = PlatformFolders::location(policy_.home(), ".nvm/versions/node");
    std::vector<fs::path> versions;
    std::error_code error;
    for (fs::directory_iterator entry(nvmVersions, error), end; !error && entry != end; entry.increment(error)) {
        versions.push_back(entry->path());
    }
    // A missing folder also lands here; the search then uses the fixed folders alone, never a
    // partly read list.
    if (error) versions.clear();
    // Directory iteration has no defined order, so sorting by name, in descending byte order,
    // makes the choice repeatable.
    std::stable_sort(versions.begin(), versions.end(), [](const fs::path& left, const fs::path& right) {
        return left.filename().native() > right.filename().native();
    });
    for (const fs::path& version : versions) folders.push_back(version / "bin");
    for (const char* folder : fixedSearchFolders) folders.emplace_back(folder);

    for (const fs::path& folder : folders) {
        fs::path candidate = folder / named;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// Callers get text only when the command ran, succeeded and printed something. Every other outcome
// is the same absent value, so they cannot tell a missing answer from a failed one.
std::optional<std::string> SystemScanner::readOnlyOutput(const fs::path& executable,
                                                         const std::vector<std::string>& arguments) const {
    // Nothing is created or started in a working folder that is itself a
    // link. A folder that could not be created is passed on: the child then
    // cannot start there, which answers nothing as well.
    const PreparedWorkingDirectory working = ChildProcess::prepareWorkingDirectory(policy_.home());
    if (working.state == PreparedWorkingDirectory::State::symbolicLink) return std::nullopt;
    try {
        const ChildProcessRequest request{
            executable, arguments, CommandEnvironment::forExecutable(executable, policy_.home()), working.location};
        const std::optional<ChildProcessResult> result = ChildProcess::run(request);
        if (!result || !result->succeeded()) return std::nullopt;
        std::optional<std::string> text = ChildProcess::outputText(result->output);
        if (!text || text->empty()) return std::nullopt;
        return text;
    } catch (const std::bad_alloc&) {
        // More output than memory: the query answers nothing.
        return std::nullopt;
    }
}

// Turns a printed path into an absolute one without touching the disk. Relative paths and forms
// such as "~user/x" give nothing, since there is no folder to resolve them against.
std::optional<fs::path> SystemScanner::resolvePath(std::string_view text) const {
    const std::optional<std::string> trimmed = ChildProcess::outputText(std::string(text));
    if (!trimmed || trimmed->empty()) return std::nullopt;
    // No file has a NUL in its path; the system would read only the part
    // before it.
    if (trimmed->find('\0') != std::string::npos) return std::nullopt;
    if (*trimmed == "~") return policy_.home();
    if (trimmed->starts_with("~/")) {
        // Skips extra slashes: "~//x" must become "x" below the home folder. Left as "/x", it
        // would be absolute, and the path operator would then discard the home folder.
        const std::size_t rest = trimmed->find_first_not_of('/', 2);
        if (rest == std::string::npos) return policy_.home();
        return policy_.home() / trimmed->substr(rest);
    }
    if (trimmed->starts_with("/")) return fs::path(*trimmed);
    return std::nullopt;
}

CleanupCandidate SystemScanner::commandCandidate(const std::string& id, const std::string& name,
                                                 const std::string& reason, const std::string& location,
                                                 std::optional<std::int64_t> estimatedBytes,
                                                 const std::optional<fs::path>& measurementURL,
                                                 const fs::path& executable, const std::vector<std::string>& arguments,
                                                 bool defaultEnabled) const {
    // Protection is judged by the measurement path alone, not by `location`, which is only carried
    // into the row. A protected path replaces the whole row, dropping the estimate and the
    // command.
    if (measurementURL && policy_.isProtected(*measurementURL)) return protectedCommandCandidate(id, name, location);
    return CleanupCandidate{
        id,
        name,
        commandCategory(id),
        SafetyLevel::safe,
        reason,
        location,
        estimatedBytes,
        measurementURL,
        CleanupAction::runCommand(CommandSpec{executable, arguments}),
        defaultEnabled,
        std::nullopt,
        std::nullopt,
    };
}

// Keeps the id and name of the normal row but carries no size, path to measure or action, so
// nothing can be run from it.
CleanupCandidate SystemScanner::protectedCommandCandidate(const std::string& id, const std::string& name,
                                                          const std::string& location) {
    return CleanupCandidate{
        id,
        name,
        commandCategory(id),
        SafetyLevel::review,
        "This tool is configured to keep its cache inside a protected location. Dustlark will not inspect or "
        "clean it. Change the tool's cache setting before trying again.",
        location,
        std::nullopt,
        std::nullopt,
        CleanupAction::none(),
        false,
        std::nullopt,
        "Protected location—change tool settings",
    };
}

// Expects one JSON object per line. The first "Build Cache" line with a "Reclaimable" entry
// decides, even when its size cannot be read, which gives an absent result. For example,
// {"Type":"Build Cache","Reclaimable":"1.5GB"} gives 1500000000.
std::optional<std::int64_t> SystemScanner::dockerBuildCacheBytes(std::string_view output) {
    for (const std::string_view line : nonEmptyLines(output)) {
        const std::optional<nlohmann::json> document = ToolFileReading::parseJSON(line);
        if (!document || !document->is_object()) continue;
        // get_ref throws when a value is not a string, so lines holding any other kind of value
        // are passed over before the two reads below.
        const bool allTexts = std::all_of(document->begin(), document->end(),
                                          [](const nlohmann::json& value) { return value.is_string(); });
        if (!allTexts) continue;
        const auto type = document->find("Type");
        if (type == document->end() || type->get_ref<const std::string&>() != "Build Cache") continue;
        const auto reclaimable = document->find("Reclaimable");
        if (reclaimable == document->end()) continue;
        return HumanByteParser::parse(reclaimable->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Adds the sizes on the matching lines. "Cache size: 10.5 MB" and "Wheels size: 500 kB" give
// 10500000 + 500000 = 11000000. The result is 0 when no line matches, so 0 does not prove an empty
// cache.
std::int64_t SystemScanner::pipCacheBytes(std::string_view output) {
    // Labels and lines are folded the same way, so letter case does not matter. Being static, the
    // labels are folded once, on the first call.
    static const icu::UnicodeString cacheSize = caseFolded("cache size:");
    static const icu::UnicodeString wheelsSize = caseFolded("wheels size:");
    std::int64_t total = 0;
    for (const std::string_view line : nonEmptyLines(output)) {
        if (line.size() > INT32_MAX) continue;
        const icu::UnicodeString folded = caseFolded(line);
        // The label may stand anywhere in the line, and a line holding both labels still counts
        // once.
        if (folded.indexOf(cacheSize) < 0 && folded.indexOf(wheelsSize) < 0) continue;
        // The original line is parsed, not the folded one, and only its first size is used; a line
        // without a readable size adds nothing.
        if (const std::optional<std::int64_t> bytes = HumanByteParser::parse(line)) total = cappedSum(total, *bytes);
    }
    return total;
}

}  // namespace dustlark
