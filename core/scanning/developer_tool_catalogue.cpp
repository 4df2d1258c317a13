// The developer-tool rows of the catalogue: old Homebrew downloads, the npm,
// pnpm and pip caches, npx package installs, Playwright browser installs and
// Docker's build cache.
#include "core/developer_rules/developer_child_rule.h"
#include "core/developer_rules/npx_package_rule.h"
#include "core/developer_rules/playwright_browser_rule.h"
#include "core/platform/platform_folders.h"
#include "core/platform/work_sharing.h"
#include "core/records/byte_formatting.h"
#include "core/scanning/aged_file_tally.h"
#include "core/scanning/system_facts.h"
#include "core/scanning/system_scanner.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

// 30 days × 86,400 seconds = 2,592,000. It has to match the 30 days passed to removeFilesOlderThan
// in addHomebrewCache, or the reported count would describe other files than the cleanup removes.
constexpr std::chrono::seconds thirtyDays(2'592'000);

// The row fields that an npx or Playwright decision sets: reason, whether the
// row is selected by default, and why it is blocked.
struct DecisionFields {
    std::string reason;
    bool defaultEnabled;
    std::optional<std::string> blockedReason;
};

// Turns a decision into row fields. An opt-in row can be chosen but starts unselected; a blocked
// row shows the same text as its reason and as its blocked message; what remains is eligible,
// starts selected and takes the caller's reason.
DecisionFields fieldsFor(const DeveloperCacheDecision& decision, const char* eligibleReason) {
    if (const auto* optIn = decision.asOptIn()) return {optIn->text, false, std::nullopt};
    if (const auto* blocked = decision.asBlocked()) return {blocked->text, false, blocked->text};
    return {eligibleReason, true, std::nullopt};
}

// The level and the removal action are the same for every decision, so a blocked row differs only
// in its text, its default selection and its blocked message. An empty size means that the folder
// could not be measured.
CleanupCandidate developerChildRow(std::string id, std::string name, const fs::path& folder,
                                   std::optional<std::int64_t> bytes, DecisionFields fields) {
    return CleanupCandidate{
        std::move(id),
        std::move(name),
        "Developer tools",
        SafetyLevel::safe,
        std::move(fields.reason),
        folder.native(),
        bytes,
        std::nullopt,
        CleanupAction::removeDirectory(folder),
        fields.defaultEnabled,
        std::nullopt,
        std::move(fields.blockedReason),
    };
}

// A tool's cache that lies outside the home folder: reported, but neither
// measured nor offered for cleaning, since nothing outside the home folder is
// ever cleaned.
CleanupCandidate cacheOutsideHomeRow(std::string id, std::string name, const fs::path& folder) {
    return CleanupCandidate{
        std::move(id),
        std::move(name),
        "Developer tools",
        SafetyLevel::review,
        "This tool is configured to keep its cache outside the home folder. Dustlark will not inspect or clean it. "
        "Change the tool's cache setting before trying again.",
        folder.native(),
        std::nullopt,
        std::nullopt,
        CleanupAction::none(),
        false,
        std::nullopt,
        "Outside the home folder—change tool settings",
    };
}

}  // namespace

// Lists the visible folders directly inside the root, sorted by name. The result is empty when the
// policy gives no context for the root, so a linked, protected or outside root is never listed.
std::vector<fs::path> SystemScanner::developerChildren(const fs::path& root) const {
    if (!policy_.directorySafetyContext(root)) return {};
    std::vector<fs::path> children;
    std::error_code error;
    // The error code forms keep a failed open or step from throwing. The error is tested before
    // the iterator is compared, and it stays set for the check after the loop.
    for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& child = entry->path();
        if (child.filename().native().starts_with(".")) continue;
        struct stat status {};
        // lstat looks at the entry itself, so a symbolic link to a folder is not taken for a
        // folder and is left out. An entry that vanished since it was listed is passed over too.
        if (::lstat(child.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        children.push_back(child);
    }
    // A listing that broke off midway is dropped whole, so callers never work from a partial set
    // of children.
    if (error) return {};
    // Directory order is unspecified; sorting by name gives the rows the same order on each scan.
    std::stable_sort(children.begin(), children.end(), [](const fs::path& left, const fs::path& right) {
        return left.filename().native() < right.filename().native();
    });
    return children;
}

void SystemScanner::addHomebrewCache(std::vector<CleanupCandidate>& candidates) const {
    const fs::path folder = PlatformFolders::location(policy_.home(), "Library/Caches/Homebrew");
    if (!somethingExists(folder)) return;
    const std::optional<AgedFileTally> aged = tallyAgedFiles(folder, std::chrono::system_clock::now() - thirtyDays);
    // Only a completed count of zero hides the row. An empty result means that the walk was
    // incomplete, and the row is then still offered, without a count or a size.
    if (aged && aged->count == 0) return;
    // Files that could not all be counted are neither counted nor measured.
    candidates.push_back(CleanupCandidate{
        "homebrew-cache",
        "Homebrew Download Cache",
        "Developer tools",
        SafetyLevel::safe,
        (aged ? std::to_string(aged->count) + " cached download file(s)" : std::string("Cached download files")) +
            " older than 30 days; installed packages are not touched.",
        folder.native(),
        aged ? std::optional(aged->bytes) : std::nullopt,
        std::nullopt,
        CleanupAction::removeFilesOlderThan(folder, 30),
        true,
        std::nullopt,
        std::nullopt,
    });
}

// Arguments only: askTool supplies the executable. The two pip queries are separate because one
// answer gives the cache's size and the other its folder.
const std::vector<std::string> SystemScanner::npmQuery = {"config", "get", "cache"};
const std::vector<std::string> SystemScanner::pnpmQuery = {"store", "path"};
const std::vector<std::string> SystemScanner::pipQuery = {"-m", "pip", "cache", "info"};
const std::vector<std::string> SystemScanner::pipFolderQuery = {"-m", "pip", "cache", "dir"};
const std::vector<std::string> SystemScanner::dockerQuery = {"system", "df", "--format", "{{json .}}"};

// Keeps two failures apart: without an executable both fields stay empty, while a tool that was
// found but gave no usable answer has an executable and no output. The npm and pnpm rows are still
// possible in the second case, using default folders.
SystemScanner::ToolAnswer SystemScanner::askTool(const std::string& named,
                                                 const std::vector<std::string>& arguments) const {
    ToolAnswer answer;
    answer.executable = command(named);
    if (answer.executable) answer.output = readOnlyOutput(*answer.executable, arguments);
    return answer;
}

// The four queries are function arguments, which C++ may evaluate in any order, so none of them
// may depend on another having run.
void SystemScanner::addPackageManagerCaches(std::vector<CleanupCandidate>& candidates) const {
    addPackageManagerCaches(candidates, askTool("npm", npmQuery), askTool("pnpm", pnpmQuery),
                            askTool("python3", pipQuery), askTool("python3", pipFolderQuery));
}

// Builds the npm, pnpm and pip rows, in that order, from answers already gathered. Each tool is
// handled on its own, so a missing one does not hold back the others.
void SystemScanner::addPackageManagerCaches(std::vector<CleanupCandidate>& candidates, const ToolAnswer& npmAnswer,
                                            const ToolAnswer& pnpmAnswer, const ToolAnswer& pipAnswer,
                                            const ToolAnswer& pipFolderAnswer) const {
    // The npm and pnpm folders are worked out even when neither tool was found, because the pip
    // part below passes both to pipCacheFolder. Without a usable answer npm falls back to .npm in
    // the home folder; either way the content cache is its _cacache subfolder.
    std::optional<fs::path> npmRoot;
    if (const auto& output = npmAnswer.output) npmRoot = resolvePath(*output);
    const fs::path cache = npmRoot.value_or(PlatformFolders::location(policy_.home(), ".npm")) / "_cacache";
    std::optional<fs::path> pnpmStore;
    if (const auto& output = pnpmAnswer.output) pnpmStore = resolvePath(*output);
    const fs::path store = pnpmStore.value_or(PlatformFolders::location(policy_.home(), "Library/pnpm/store"));

    if (const auto& npm = npmAnswer.executable) {
        const auto row = [&](std::optional<std::int64_t> size) {
            return commandCandidate("npm-cache", "npm Cache", "npm's verified re-downloadable content cache.",
                                    cache.native(), size, cache, *npm, {"cache", "clean", "--force"}, true);
        };
        // A protected cache is reported (as a review row) but never measured.
        if (policy_.isProtected(cache)) {
            candidates.push_back(row(std::nullopt));
        } else if (somethingExists(cache)) {
            // A cache that could not be measured whole is offered unmeasured.
            if (const std::optional<std::int64_t> size = SystemFacts::directorySize(cache); !size || *size > 0) {
                candidates.push_back(row(size));
            }
        }
    }

    if (const auto& pnpm = pnpmAnswer.executable) {
        // The measured size is shown only in the reason.
        const auto row = [&](const std::string& reason) {
            // The estimate stays empty because the measured size covers the whole store, while
            // pruning removes only unreferenced packages and may free far less.
            return commandCandidate("pnpm-store", "pnpm Unreferenced Store Packages", reason, store.native(),
                                    std::nullopt, store, *pnpm, {"store", "prune"}, true);
        };
        if (policy_.isProtected(store)) {
            candidates.push_back(row(""));
        } else if (somethingExists(store)) {
            // Three outcomes: an unmeasured store gets a row that says so, a store with content
            // gets a row naming its size, and an empty store gets none.
            const std::optional<std::int64_t> size = SystemFacts::directorySize(store);
            if (!size) {
                candidates.push_back(
                    row("The store could not be measured; only packages no longer referenced by projects are pruned."));
            } else if (*size > 0) {
                candidates.push_back(row("The store is " + ByteFormatting::string(*size) +
                                         "; only packages no longer referenced by projects are pruned."));
            }
        }
    }

    if (const auto& python = pipAnswer.executable) {
        const auto& output = pipAnswer.output;
        // A missing answer counts as zero bytes, so pip gets a row only when its own report gives
        // a positive size. Unlike the two caches above, this one is not measured on disk here.
        const std::int64_t size = output ? pipCacheBytes(*output) : 0;
        if (size > 0) {
            // The folder is looked up only once there is something to report. Its standing then
            // selects the row: outside the home folder and protected locations get rows without
            // the size, and only the remaining case offers the purge command.
            const auto [folder, standing] = pipCacheFolder(pipFolderAnswer, {cache, store});
            const char* name = "pip Download and Wheel Cache";
            if (standing == PipCacheFolder::Standing::outsideHome) {
                candidates.push_back(cacheOutsideHomeRow("pip-cache", name, folder));
            } else if (standing == PipCacheFolder::Standing::protectedLocation) {
                candidates.push_back(protectedCommandCandidate("pip-cache", name, folder.native()));
            } else {
                candidates.push_back(
                    commandCandidate("pip-cache", name, "pip's re-downloadable package archive and wheel cache.",
                                     folder.native(), size, folder, *python, {"-m", "pip", "cache", "purge"}, true));
            }
        }
    }
}

// Works in three steps: candidates are filtered one after another, decided and measured in
// parallel, then appended in their sorted order.
void SystemScanner::addNpxPackages(std::vector<CleanupCandidate>& candidates) const {
    struct Install {
        fs::path folder;
        // Taken while the list is collected, so now_ is not called from the parallel part.
        Date now;
    };
    const fs::path root = DeveloperChildRule::npx.root(policy_.home());
    std::vector<Install> installs;
    for (const fs::path& child : developerChildren(root)) {
        // Both the name and the folder's layout must match; a folder that merely has a fitting
        // name gets no row.
        if (!NpxPackageRule::isPackageName(child.filename().native()) || !NpxPackageRule::hasExpectedLayout(child)) {
            continue;
        }
        installs.push_back(Install{child, now_()});
    }
    // Each install's in-use check reads the process table afresh, and its
    // measuring waits on the disk: the installs are looked at side by side.
    std::vector<std::optional<CleanupCandidate>> rows(installs.size());
    WorkSharing::forEachIndex(installs.size(), [&](std::size_t index) {
        const fs::path& child = installs[index].folder;
        const DeveloperCacheDecision decision = NpxPackageRule::decide(child, installs[index].now, *processes_);
        // Measured whatever the decision was, so a blocked or opt-in install also shows its size.
        const std::optional<std::int64_t> size = SystemFacts::directorySize(child);
        rows[index] = developerChildRow(
            std::string(NpxPackageRule::idPrefix) + child.filename().native(),
            "npx package: " + NpxPackageRule::label(child), child, size,
            fieldsFor(decision,
                      "Unused for 30+ days. npx reinstalls it the next time it runs; MCP servers started with `npx -y` "
                      "reinstall over the network on next launch."));
    });
    // Dereferencing every slot relies on forEachIndex having finished all indices before it
    // returns.
    for (std::optional<CleanupCandidate>& row : rows) candidates.push_back(std::move(*row));
}

// Follows the same steps as addNpxPackages, but the decisions also need to know which browsers are
// referenced.
void SystemScanner::addPlaywrightBrowsers(std::vector<CleanupCandidate>& candidates) const {
    const fs::path root = DeveloperChildRule::playwright.root(policy_.home());
    std::vector<fs::path> browsers;
    for (const fs::path& child : developerChildren(root)) {
        if (PlaywrightBrowserRule::isBrowserDirectoryName(child.filename().native()) &&
            PlaywrightBrowserRule::hasInstallationMarker(child)) {
            browsers.push_back(child);
        }
    }
    // Stops before the references are gathered, as there would be nothing to decide with them.
    if (browsers.empty()) return;

    // Gathered once and only read by the parallel part, so all browsers are judged against the
    // same references. An empty result is handed on to decide instead of being treated here as no
    // references.
    const std::optional<PlaywrightReferences> references = PlaywrightBrowserRule::references(root);
    std::vector<std::optional<CleanupCandidate>> rows(browsers.size());
    WorkSharing::forEachIndex(browsers.size(), [&](std::size_t index) {
        const fs::path& browser = browsers[index];
        const std::string folderName = browser.filename().native();
        const DeveloperCacheDecision decision = PlaywrightBrowserRule::decide(browser, references, *processes_);
        const std::optional<std::int64_t> size = SystemFacts::directorySize(browser);
        rows[index] = developerChildRow(
            std::string(PlaywrightBrowserRule::idPrefix) + folderName, "Playwright browser: " + folderName, browser,
            size,
            fieldsFor(decision,
                      "Not used by any project; Playwright re-downloads it with `npx playwright install` if one needs "
                      "it."));
    });
    for (std::optional<CleanupCandidate>& row : rows) candidates.push_back(std::move(*row));
}

void SystemScanner::addDockerBuildCache(std::vector<CleanupCandidate>& candidates) const {
    addDockerBuildCache(candidates, askTool("docker", dockerQuery));
}

// Adds at most one row, and none when Docker was not found, gave no answer, or its answer yields
// no positive byte count.
void SystemScanner::addDockerBuildCache(std::vector<CleanupCandidate>& candidates, const ToolAnswer& answer) const {
    const auto& docker = answer.executable;
    if (!docker) return;
    const auto& output = answer.output;
    if (!output) return;
    const std::optional<std::int64_t> bytes = dockerBuildCacheBytes(*output);
    if (!bytes || *bytes <= 0) return;
    // Docker holds this cache itself, so the location is a descriptive label and the folder is
    // empty. The --force flag skips Docker's confirmation prompt, which nobody could answer here.
    candidates.push_back(commandCandidate(
        "docker-builder-cache", "Docker Build Cache",
        "Current reclaimable build cache from Docker; images, containers, and volumes are excluded.",
        "Docker engine build cache", bytes, std::nullopt, *docker, {"builder", "prune", "--force"}, true));
}

}  // namespace dustlark
