/*
 * Chooses a rule by the identifier's prefix alone and has it judge the folder; that `child`
 * belongs to the identifier is not checked, so the caller must pass a matching pair. `now` matters
 * only to the npx rule.
 */
#include "core/developer_rules/developer_cache_rules.h"

#include "core/developer_rules/npx_package_rule.h"
#include "core/developer_rules/playwright_browser_rule.h"
#include "core/paths/path_components.h"

namespace dustlark::DeveloperCacheRules {

std::optional<DeveloperCacheDecision> recheck(const std::string& candidateID, const std::filesystem::path& child,
                                              Date now, const RunningProcessProvider& processes) {
    if (candidateID.starts_with(NpxPackageRule::idPrefix)) return NpxPackageRule::decide(child, now, processes);
    if (candidateID.starts_with(PlaywrightBrowserRule::idPrefix)) {
        const auto references = PlaywrightBrowserRule::references(deletingLastPathComponent(child));
        return PlaywrightBrowserRule::decide(child, references, processes);
    }
    // No decision at all, which a caller must tell apart from a blocked one.
    return std::nullopt;
}

}  // namespace dustlark::DeveloperCacheRules
