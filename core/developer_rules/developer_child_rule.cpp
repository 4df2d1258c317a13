/*
 * Turns an identifier into one of two rules, then answers for its prefix, folder names and root by
 * kind. The two-way choices take every kind but npx as Playwright, so a third kind needs each of
 * them changed.
 */
#include "core/developer_rules/developer_child_rule.h"

#include "core/developer_rules/npx_package_rule.h"
#include "core/developer_rules/playwright_browser_rule.h"
#include "core/platform/platform_folders.h"

namespace dustlark {

std::optional<DeveloperChildRule> DeveloperChildRule::fromCandidateID(const std::string& candidateID) {
    // Only the prefix is tested: "npx-package:zz" yields `npx`, though `isValidChildName("zz")` is
    // false.
    if (candidateID.starts_with(NpxPackageRule::idPrefix)) return npx;
    if (candidateID.starts_with(PlaywrightBrowserRule::idPrefix)) return playwright;
    return std::nullopt;
}

std::string DeveloperChildRule::idPrefix() const {
    return std::string(kind_ == Kind::npx ? NpxPackageRule::idPrefix : PlaywrightBrowserRule::idPrefix);
}

bool DeveloperChildRule::isValidChildName(const std::string& name) const {
    return kind_ == Kind::npx ? NpxPackageRule::isPackageName(name)
                              : PlaywrightBrowserRule::isBrowserDirectoryName(name);
}

std::filesystem::path DeveloperChildRule::root(const std::filesystem::path& home) const {
    return PlatformFolders::location(home, kind_ == Kind::npx ? ".npm/_npx" : "Library/Caches/ms-playwright");
}

}  // namespace dustlark
