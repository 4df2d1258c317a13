#include "core/developer_rules/developer_child_rule.h"

#include "core/developer_rules/npx_package_rule.h"
#include "core/developer_rules/playwright_browser_rule.h"

namespace dustlark {

std::optional<DeveloperChildRule> DeveloperChildRule::fromCandidateID(const std::string& candidateID) {
    if (candidateID.starts_with(NpxPackageRule::idPrefix)) return npx;
    if (candidateID.starts_with(PlaywrightBrowserRule::idPrefix)) return playwright;
    return std::nullopt;
}

std::string DeveloperChildRule::idPrefix() const {
    return std::string(kind_ == Kind::npx ? NpxPackageRule::idPrefix : PlaywrightBrowserRule::idPrefix);
}

bool DeveloperChildRule::isValidChildName(const std::string& name) const {
    return kind_ == Kind::npx ? NpxPackageRule::isPackageName(name) : PlaywrightBrowserRule::isBrowserDirectoryName(name);
}

std::filesystem::path DeveloperChildRule::root(const std::filesystem::path& home) const {
    return kind_ == Kind::npx ? home / ".npm/_npx" : home / "Library/Caches/ms-playwright";
}

}  // namespace dustlark
