/*
 * The cut-off is split into whole seconds and nanoseconds, and a parallel walk compares each
 * regular file's modification time with it. Every worker adds older files to a tally of its own,
 * so the counting needs no lock. The tallies are summed only after the walk has returned without
 * an error.
 */
#include "core/scanning/aged_file_tally.h"

#include "core/platform/folder_listing.h"
#include "core/platform/parallel_folder_walk.h"
#include "core/records/byte_counts.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace dustlark {

namespace {

// A point in time as whole seconds and nanoseconds, the form stat gives.
struct Instant {
    std::int64_t seconds;
    std::int64_t nanoseconds;

    bool operator<(const Instant& other) const {
        return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
    }
};

Instant instant(Date date) {
    const auto sinceEpoch = date.time_since_epoch();
    // floor rounds towards the past, so the rest is never negative: a quarter second before the
    // epoch becomes second -1 plus 750,000,000 nanoseconds, which the comparison above orders
    // correctly.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    return {static_cast<std::int64_t>(seconds.count()), static_cast<std::int64_t>(rest.count())};
}

}  // namespace

std::optional<AgedFileTally> tallyAgedFiles(const std::filesystem::path& folder, Date cutoff) {
    const Instant limit = instant(cutoff);

    UniqueFileDescriptor root = openWalkRoot(folder.c_str());
    // Running out of descriptors gives no answer; any other failure to open gives a tally of zero
    // files.
    if (!root.isOpen()) return errno == EMFILE || errno == ENFILE ? std::nullopt : std::optional(AgedFileTally{});
    // The alignment keeps two workers' counters off one 64-byte cache line.
    struct alignas(64) WalkerTally {
        AgedFileTally tally;
    };
    const ParallelFolderWalk walk;
    std::vector<WalkerTally> parts(walk.workers());
    const int error = walk.run(std::move(root), [&](unsigned worker, const ParallelFolderWalk::Item& item) {
        if (item.kind != ItemKind::regularFile) return Descent::enter;
        const struct stat& status = *item.status;
        const Instant modified{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                               static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
        // A file modified exactly at the cut-off is not counted.
        if (!(modified < limit)) return Descent::skip;
        AgedFileTally& tally = parts[worker].tally;
        ++tally.count;
        tally.bytes = cappedSum(tally.bytes, allocatedBytes(status.st_blocks));
        return Descent::skip;
    });
    if (error != 0) return std::nullopt;
    AgedFileTally total;
    for (const WalkerTally& part : parts) {
        total.count += part.tally.count;
        total.bytes = cappedSum(total.bytes, part.tally.bytes);
    }
    return total;
}

}  // namespace dustlark
