// The packages that npx installs below ".npm/_npx", one folder each, named
// with sixteen lower-case hexadecimal digits. A package folder is removed
// whole, and only when it has not changed for `staleDays` days, no install is
// running in it and no running process uses it.
#pragma once

#include "core/developer_rules/developer_cache_decision.h"
#include "core/platform/running_process_provider.h"
#include "core/records/models.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace dustlark::NpxPackageRule {

inline constexpr std::string_view idPrefix = "npx-package:";
// A package changed within this many days is kept.
inline constexpr std::int64_t staleDays = 30;

// Exactly sixteen characters, each one of "0123456789abcdef".
bool isPackageName(std::string_view name);

// True when the folder holds a "node_modules" folder (a link to a folder
// counts) or anything at "package.json".
bool hasExpectedLayout(const std::filesystem::path& packageFolder);

// The name shown for the package: the first dependency name of its
// "package.json" in ascending order, otherwise the folder's name.
std::string label(const std::filesystem::path& packageFolder);

// `blocked` with the reason, or `eligible`; never `optIn`.
DeveloperCacheDecision decide(const std::filesystem::path& child, Date now, const RunningProcessProvider& processes);

}  // namespace dustlark::NpxPackageRule
