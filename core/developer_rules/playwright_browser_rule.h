// The browser builds that Playwright installs below
// "Library/Caches/ms-playwright" (placed by PlatformFolders), one folder
// each ("chromium-1140"). A build that a project still names is offered only
// on request; an incomplete or running install is blocked; an unused build
// may go.
#pragma once

#include "core/developer_rules/developer_cache_decision.h"
#include "core/developer_rules/playwright_references.h"
#include "core/platform/running_process_provider.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace dustlark::PlaywrightBrowserRule {

inline constexpr std::string_view idPrefix = "playwright-browser:";

// The nine browser family names ("chromium", "firefox_beta", …).
const std::set<std::string, std::less<>>& families();

// A family name, "-", and a build number of the digits 0–9; the name is split
// at its last "-".
bool isBrowserDirectoryName(std::string_view name);

// True when "INSTALLATION_COMPLETE" exists in the browser folder.
bool hasInstallationMarker(const std::filesystem::path& browserFolder);

// The browser keys that the projects linked from the root's ".links" folder
// name, or nothing when any part of the links cannot be read.
std::optional<PlaywrightReferences> references(const std::filesystem::path& root);

DeveloperCacheDecision decide(const std::filesystem::path& child, const std::optional<PlaywrightReferences>& references,
                              const RunningProcessProvider& processes);

}  // namespace dustlark::PlaywrightBrowserRule
