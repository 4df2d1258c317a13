/*
 * Recognises browser folders by name: a known family, a dash and a build number in ASCII digits.
 */
#include "core/playwright_browser_rule.h"

namespace dustlark::PlaywrightBrowserRule {

const std::set<std::string, std::less<>>& families() {
    static const std::set<std::string, std::less<>> names = {
        "chromium", "chromium_headless_shell", "chromium_tip_of_tree", "chromium_tip_of_tree_headless_shell",
        "firefox",  "firefox_beta",            "webkit",               "ffmpeg",
        "winldd",
    };
    return names;
}

bool isBrowserDirectoryName(std::string_view name) {
    // The last dash separates the parts, as no family contains one: "chromium-1148" splits into
    // "chromium" and "1148", while "webkit-" has an empty build and "firefox-12a" fails at the
    // letter.
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view family = name.substr(0, dash);
    const std::string_view build = name.substr(dash + 1);
    if (!families().contains(family) || build.empty()) return false;
    for (char character : build) {
        if (character < '0' || character > '9') return false;
    }
    return true;
}

}  // namespace dustlark::PlaywrightBrowserRule
