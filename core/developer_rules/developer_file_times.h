// Modification times of the items inside a developer child.
#pragma once

#include "core/records/models.h"

#include <filesystem>
#include <optional>

namespace dustlark::DeveloperFileTimes {

// The item's own modification time (for a symbolic link, the link's, never its
// target's), to the nanosecond; nothing when the item cannot be examined. A
// time beyond what a Date can hold is clamped to the nearest Date.
std::optional<Date> modified(const std::filesystem::path& item);

}  // namespace dustlark::DeveloperFileTimes
