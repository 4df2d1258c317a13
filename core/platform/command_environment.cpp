/*
 * Turns the process's environment into a map, then derives a tool's variables from a copy of such
 * a map by replacing HOME and joining PATH from three sources. Nothing is cached, so the default
 * base reads environ afresh on each call.
 */
#include "core/platform/command_environment.h"

#include "core/paths/path_forms.h"
#include "core/platform/platform_folders.h"

#include <string_view>
#include <vector>

extern char** environ;

namespace dustlark::CommandEnvironment {

namespace {
constexpr std::string_view fixedSearchPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
}  // namespace

EnvironmentVariables currentProcessEnvironment() {
    EnvironmentVariables variables;
    if (environ == nullptr) return variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives A and "b=c".
        // Entries without '=' or with an empty name are skipped.
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first definition of a name is the one getenv() sees.
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

std::filesystem::path workingDirectory(const std::filesystem::path& home) {
    return PlatformFolders::location(home, "Library/Caches/Dustlark/CommandWork");
}

EnvironmentVariables forExecutable(const std::filesystem::path& executable, const std::filesystem::path& home,
                                   const EnvironmentVariables& base) {
    EnvironmentVariables environment = base;
    environment["HOME"] = literalPath(home);

    // A bare name such as "tool" has no parent path and so adds no folder.
    const std::string executableFolder = executable.has_parent_path() ? literalPath(executable.parent_path()) : "";
    const auto inherited = base.find("PATH");
    const std::string inheritedPath = inherited != base.end() ? inherited->second : "";

    std::string path;
    for (std::string_view part :
         {std::string_view(executableFolder), fixedSearchPath, std::string_view(inheritedPath)}) {
        if (part.empty()) continue;
        // The colon goes only between parts, because an empty PATH element would mean the current
        // folder. Inherited text is appended whole, repeated folders included.
        if (!path.empty()) path += ':';
        path += part;
    }
    environment["PATH"] = path;
    return environment;
}

}  // namespace dustlark::CommandEnvironment
