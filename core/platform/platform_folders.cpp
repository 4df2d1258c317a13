#include "core/platform/platform_folders.h"

#include "core/paths/path_forms.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace dustlark::PlatformFolders {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view library = "Library/";

struct BaseFolder {
    const char* variable;
    const char* fallback;  // below the home folder
};

constexpr BaseFolder cacheFolder{"XDG_CACHE_HOME", ".cache"};
constexpr BaseFolder configFolder{"XDG_CONFIG_HOME", ".config"};
constexpr BaseFolder stateFolder{"XDG_STATE_HOME", ".local/state"};
constexpr BaseFolder dataFolder{"XDG_DATA_HOME", ".local/share"};

// The base folder's location: the variable's standardised value when it is an
// absolute path strictly below the home folder, else the default below `home`.
fs::path baseLocation(const fs::path& home, const BaseFolder& base) {
    if (const char* value = std::getenv(base.variable); value != nullptr && *value == '/') {
        const fs::path folder = standardized(value);
        if (isPathStrictlyInside(folder.native(), literalPath(home))) return folder;
    }
    return home / base.fallback;
}

// `rest` below `base`, separators at its start dropped so that it stays below
// (a trailing separator is kept, as `home / relative` keeps it).
fs::path below(fs::path base, std::string_view rest) {
    if (rest.empty()) return base;
    const std::size_t start = rest.find_first_not_of('/');
    return start == std::string_view::npos ? base / "" : base / rest.substr(start);
}

}  // namespace

fs::path location(const fs::path& home, const fs::path& relative) {
    const std::string_view text = relative.native();
    if (!text.starts_with(library)) return home / relative;
    const std::string_view afterLibrary = text.substr(library.size());
    const std::string_view name = afterLibrary.substr(0, afterLibrary.find('/'));
    const std::string_view rest = afterLibrary.substr(name.size());
    if (name.empty() || name == "." || name == ".." || name == "LaunchAgents") return home / relative;

    if (name == "Caches") return below(baseLocation(home, cacheFolder), rest);
    if (name == "Application Support" || name == "Preferences") return below(baseLocation(home, configFolder), rest);
    if (name == "Logs") return below(baseLocation(home, stateFolder), rest);
    return below(baseLocation(home, dataFolder), afterLibrary);
}

}  // namespace dustlark::PlatformFolders
