// Which Playwright browser builds the user's projects still name, as read from
// the ".links" folder of the Playwright root and each linked project's
// "browsers.json".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dustlark {

struct PlaywrightReferences {
    // Every browser key ("chromium_headless_shell-1140") that some project names.
    std::set<std::string> names;
    // For each browser key, the project paths that name it, in link order
    // (a path appears once per mention).
    std::map<std::string, std::vector<std::string>> projects;

    bool operator==(const PlaywrightReferences&) const = default;
};

}  // namespace dustlark
