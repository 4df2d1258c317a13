// Where the pip row looks for pip's cache: the folder "pip cache dir" names,
// taken only when it lies below the home folder and holds nothing but a cache.
#include "core/developer_rules/developer_child_rule.h"
#include "core/paths/path_forms.h"
#include "core/platform/command_environment.h"
#include "core/platform/own_locations.h"
#include "core/platform/platform_folders.h"
#include "core/scanning/system_scanner.h"

#include <string>
#include <sys/stat.h>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

// Dustlark's own files and folders below the home folder. The command
// working folder comes from CommandEnvironment.
std::vector<fs::path> ownLocations(const fs::path& home) {
    return {
        // The preferences, their lock beside them, as PreferencesStore places the suite.
        PlatformFolders::location(home, "Library/Preferences/" + std::string(OwnLocations::preferencesSuite) + ".json"),
        PlatformFolders::location(home, OwnLocations::logFolder),
        PlatformFolders::location(home, OwnLocations::privateFolder),
        PlatformFolders::location(home, fs::path(OwnLocations::legacyAgentFolder) / OwnLocations::agentPropertyList),
        // The weekly agent's service and timer.
        PlatformFolders::location(home, "Library/Application Support/systemd/user"),
    };
}

// The Homebrew downloads the catalogue names, and the installed tools it runs.
constexpr const char* toolLocations[] = {"Library/Caches/Homebrew", ".nvm/versions/node"};

bool isExistingFolder(const std::string& location) {
    struct stat status {};
    return ::stat(location.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<fs::path> SystemScanner::occupiedLocations() const {
    const fs::path& home = policy_.home();
    std::vector<fs::path> locations = ownLocations(home);
    for (fs::path& location : applicationCacheFolders()) locations.push_back(std::move(location));
    locations.push_back(CommandEnvironment::workingDirectory(home));
    for (const char* location : toolLocations) locations.push_back(PlatformFolders::location(home, location));
    locations.push_back(DeveloperChildRule::npx.root(home));
    locations.push_back(DeveloperChildRule::playwright.root(home));
    for (const ProtectedLocation& location : policy_.protectedLocations()) locations.push_back(location.url);
    return locations;
}

SystemScanner::PipCacheFolder SystemScanner::pipCacheFolder(const ToolAnswer& folderAnswer,
                                                            const std::vector<fs::path>& otherCaches) const {
    const fs::path usual = PlatformFolders::location(policy_.home(), "Library/Caches/pip");
    const PipCacheFolder fallback{usual, PipCacheFolder::Standing::offered};
    const std::optional<std::string>& output = folderAnswer.output;
    // The answer is trimmed already: a line break left in it parts two lines.
    if (!output || output->find_first_of("\r\n") != std::string::npos) return fallback;
    const std::optional<fs::path> reported = resolvePath(*output);
    if (!reported) return fallback;
    const std::string literal = literalPath(*reported);
    if (policy_.isProtected(*reported)) return {fs::path(literal), PipCacheFolder::Standing::protectedLocation};
    // Where the answer leads once every link on its way is followed.
    const std::optional<std::string> real = realPath(*reported);
    if (!real || !isExistingFolder(*real)) return fallback;
    if (real == realPath(usual)) return fallback;

    // The folder as the user names it below the home folder: pip resolves
    // links, so a folder below a home folder that is itself reached through a
    // link (/home standing for /var/home) is named below its resolved path.
    const std::string& home = policy_.home().native();
    std::optional<fs::path> inHome;
    if (isPathInside(literal, home)) {
        inHome = fs::path(literal);
    } else if (const std::string resolvedHome = resolvedPath(home);
               resolvedHome != home && isPathInside(literal, resolvedHome)) {
        const std::size_t rest = resolvedHome.size() + (resolvedHome == "/" ? 0 : 1);
        inHome = rest < literal.size() ? fs::path(home) / literal.substr(rest) : fs::path(home);
    }
    // A link below the home folder leads elsewhere, wherever it points, and
    // so does a ".." that climbs back over one.
    if (!inHome || policy_.firstSymbolicLinkBelowHome(*inHome) || realPath(*inHome) != real) {
        return {fs::path(literal), PipCacheFolder::Standing::outsideHome};
    }

    // A folder that holds another location by either of its paths: the
    // purge and the measurement would reach files that are not pip's cache.
    std::vector<fs::path> occupied = occupiedLocations();
    occupied.insert(occupied.end(), otherCaches.begin(), otherCaches.end());
    const std::string folder = inHome->native();
    for (const fs::path& location : occupied) {
        if (isPathInside(literalPath(location), folder) || isPathInside(resolvedPath(location), *real)) {
            return {*inHome, PipCacheFolder::Standing::protectedLocation};
        }
    }
    return {*inHome, PipCacheFolder::Standing::offered};
}

}  // namespace dustlark
