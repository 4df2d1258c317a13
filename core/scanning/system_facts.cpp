/*
 * Measures volumes and folder trees for the scanner. Volume figures go from statvfs through a
 * capped multiplication into a separate calculation that needs no disk. Folder sizes come from a
 * parallel walk in which each worker adds to its own total, and the totals are joined once the
 * walk has returned.
 */
#include "core/scanning/system_facts.h"

#include "core/platform/folder_listing.h"
#include "core/platform/parallel_folder_walk.h"
#include "core/records/byte_counts.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utility>
#include <vector>

namespace dustlark::SystemFacts {

VolumeStats volumeStatsFromCapacities(std::optional<std::int64_t> availableCapacity,
                                      std::optional<std::int64_t> totalCapacity) {
    // A total below 1 is refused because it is the divisor below.
    if (!totalCapacity || *totalCapacity < 1 || !availableCapacity) return {};
    VolumeStats stats;
    stats.free = *availableCapacity;
    std::int64_t used = 0;
    if (__builtin_sub_overflow(*totalCapacity, *availableCapacity, &used)) return stats;
    // With 1000 bytes in total and 250 available, 750 / 1000 * 100 gives 75.
    const double percent = std::trunc(static_cast<double>(used) / static_cast<double>(*totalCapacity) * 100.0);
    if (percent >= static_cast<double>(INT_MIN) && percent <= static_cast<double>(INT_MAX)) {
        stats.usedPercent = static_cast<int>(percent);
    }
    return stats;
}

VolumeStats volumeStats(const std::filesystem::path& location) {
    struct statvfs volume;
    int result;
    // A signal can interrupt the call, which is then simply repeated.
    do {
        result = ::statvfs(location.c_str(), &volume);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return volumeStatsFromCapacities(byteProduct(volume.f_bavail, volume.f_frsize),
                                     byteProduct(volume.f_blocks, volume.f_frsize));
}

std::optional<std::int64_t> directorySize(const std::filesystem::path& folder) {
    UniqueFileDescriptor root = openWalkRoot(folder.c_str());
    // Running out of descriptors says nothing about the folder, so it gives an absent size instead
    // of 0.
    if (!root.isOpen()) return errno == EMFILE || errno == ENFILE ? std::nullopt : std::optional<std::int64_t>(0);
    // The alignment keeps workers' totals on separate 64-byte blocks, so threads updating their
    // own slots do not contend for one cache line.
    struct alignas(64) WalkerTotal {
        std::int64_t bytes = 0;
    };
    const ParallelFolderWalk walk;
    std::vector<WalkerTotal> totals(walk.workers());
    // Regular files count; links and special files are passed over.
    const int error = walk.run(std::move(root), [&totals](unsigned worker, const ParallelFolderWalk::Item& item) {
        if (item.kind == ItemKind::regularFile) {
            totals[worker].bytes = cappedSum(totals[worker].bytes, allocatedBytes(item.status->st_blocks));
        }
        return Descent::enter;
    });
    if (error != 0) return std::nullopt;
    std::int64_t total = 0;
    for (const WalkerTotal& part : totals) total = cappedSum(total, part.bytes);
    return total;
}

}  // namespace dustlark::SystemFacts
