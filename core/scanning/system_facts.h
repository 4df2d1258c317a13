// Disk measurements: the free space and used share of a volume, and the
// allocated size of a folder tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace dustlark {

// The free space and used share of one volume. Both are absent together when
// the volume's capacities cannot be read; `usedPercent` alone is absent when
// the share does not fit.
struct VolumeStats {
    std::optional<std::int64_t> free;
    std::optional<int> usedPercent;

    bool operator==(const VolumeStats&) const = default;
};

namespace SystemFacts {

// The volume that holds `location`, read with statvfs: available bytes for an
// unprivileged user and total bytes.
VolumeStats volumeStats(const std::filesystem::path& location);

// The figures for a volume with the given capacities (absent when they could
// not be read): used share = (total − available) ÷ total × 100, truncated.
VolumeStats volumeStatsFromCapacities(std::optional<std::int64_t> availableCapacity,
                                      std::optional<std::int64_t> totalCapacity);

// The allocated bytes of every regular file below `folder`, hidden ones
// included. Links met inside the tree are never followed, and a `folder`
// that is itself a link measures 0; linked folders on the way to `folder` (a
// moved "Library/Caches") are followed. Items that cannot be read are passed
// over, and the total stops at the largest 64-bit value. 0 when the folder
// cannot be opened; nothing when it could not be measured whole (no file
// descriptor to spare, part of it moved during the walk; see
// ParallelFolderWalk::run).
std::optional<std::int64_t> directorySize(const std::filesystem::path& folder);

}  // namespace SystemFacts
}  // namespace dustlark
