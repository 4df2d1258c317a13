#include "core/scanning/aged_file_tally.h"

#include "core/platform/folder_tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>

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
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    return {static_cast<std::int64_t>(seconds.count()), static_cast<std::int64_t>(rest.count())};
}

}  // namespace

AgedFileTally tallyAgedFiles(const std::filesystem::path& folder, Date cutoff) {
    AgedFileTally tally;
    const Instant limit = instant(cutoff);

    const int root = openFolderAt(AT_FDCWD, folder.c_str());
    if (root < 0) return tally;
    FolderTreeWalk().run(root, [&](const FolderTreeWalk::Item& item) {
        if (item.kind != FolderTreeWalk::ItemKind::regularFile) return FolderTreeWalk::Descent::enter;
        const struct stat& status = *item.status;
        const Instant modified{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                               static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
        if (!(modified < limit)) return FolderTreeWalk::Descent::skip;
        ++tally.count;
        std::int64_t bytes = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(status.st_blocks), std::int64_t{512}, &bytes)) {
            bytes = std::numeric_limits<std::int64_t>::max();
        }
        if (__builtin_add_overflow(tally.bytes, bytes, &tally.bytes)) {
            tally.bytes = std::numeric_limits<std::int64_t>::max();
        }
        return FolderTreeWalk::Descent::skip;
    });
    return tally;
}

}  // namespace dustlark
