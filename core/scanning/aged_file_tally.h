// Counting the files in a folder tree that have not changed since a cut-off:
// what the Homebrew row reports before its old downloads are cleaned.
#pragma once

#include "core/records/models.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace dustlark {

struct AgedFileTally {
    // Regular files modified strictly before the cut-off.
    std::int64_t count = 0;
    // Their allocated bytes; stops at the largest 64-bit value.
    std::int64_t bytes = 0;

    bool operator==(const AgedFileTally&) const = default;
};

// Walks everything below `folder`, hidden items included, without following
// any symbolic link inside it (a `folder` that is itself a link holds nothing;
// linked folders on the way to it are followed). Items that cannot be read,
// folders that cannot be opened and items that vanish during the walk are
// passed over. Nothing when the folder could not be walked whole (no file
// descriptor to spare, part of it moved during the walk; see
// ParallelFolderWalk::run).
std::optional<AgedFileTally> tallyAgedFiles(const std::filesystem::path& folder, Date cutoff);

}  // namespace dustlark
