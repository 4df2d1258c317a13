// The fresh decision on a developer child, taken just before it is removed.
#pragma once

#include "core/developer_rules/developer_cache_decision.h"
#include "core/platform/running_process_provider.h"
#include "core/records/models.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dustlark::DeveloperCacheRules {

// The npx rule for an "npx-package:" identifier, the Playwright rule (with the
// references read afresh from the child's parent folder) for a
// "playwright-browser:" identifier, nothing for any other identifier.
std::optional<DeveloperCacheDecision> recheck(const std::string& candidateID, const std::filesystem::path& child,
                                              Date now, const RunningProcessProvider& processes);

}  // namespace dustlark::DeveloperCacheRules
