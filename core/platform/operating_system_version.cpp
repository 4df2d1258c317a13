/*
 * Builds one line of text from two independent sources, the os-release file and uname. The text
 * function without arguments reads both and leaves the joining to the other one, which touches no
 * system state. Both readers turn an empty result into nullopt, so no stray separator appears.
 */
#include "core/platform/operating_system_version.h"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace dustlark::OperatingSystemVersion {
namespace {

// An os-release value: single quotes keep everything, double quotes and bare
// text take a backslash as an escape of the next character.
std::string unquoted(std::string_view value) {
    std::string result;
    char quote = 0;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char character = value[index];
        if (quote == '\'') {
            if (character == '\'')
                quote = 0;
            else
                result += character;
        } else if (character == '\\' && index + 1 < value.size()) {
            // Tested before the quotes, so "a\"b" in double quotes gives a"b. A backslash at the
            // very end has nothing to escape and is kept.
            result += value[++index];
        } else if (quote == '"' && character == '"') {
            quote = 0;
        } else if (quote == 0 && (character == '"' || character == '\'')) {
            // Quoted and bare pieces run together: 'a'"b" gives ab.
            quote = character;
        } else {
            result += character;
        }
    }
    return result;
}

std::optional<std::string> distribution() {
    for (const char* location : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(location);
        // Only a file that cannot be opened leads to the second location; one without a name ends
        // the search.
        if (!file) continue;
        std::ostringstream contents;
        contents << file.rdbuf();
        return prettyName(contents.str());
    }
    return std::nullopt;
}

std::optional<std::string> kernel() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    std::string text = names.sysname;
    if (names.release[0] != '\0') text += std::string(text.empty() ? "" : " ") + names.release;
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> prettyName(std::string_view osRelease) {
    constexpr std::string_view key = "PRETTY_NAME=";
    std::optional<std::string> found;
    std::istringstream lines{std::string(osRelease)};
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string_view value = std::string_view(line).substr(start + key.size());
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        // A later assignment replaces an earlier one, as in a shell, even when the later one is
        // empty.
        found = unquoted(value);
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::string text(const std::optional<std::string>& distribution, const std::optional<std::string>& kernel) {
    if (distribution && kernel) return *distribution + ", " + *kernel;
    if (distribution) return *distribution;
    if (kernel) return *kernel;
    return "Unknown";
}

std::string text() { return text(distribution(), kernel()); }

}  // namespace dustlark::OperatingSystemVersion
