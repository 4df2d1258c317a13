/*
 * Walks a folder tree and adds up the number and disk usage of the regular files last modified
 * before a cutoff. The walk keeps a stack of open listings instead of recursing: a subfolder is
 * pushed when met and read to its end, after which its parent resumes where it stopped. Items are
 * opened and examined relative to their parent's descriptor, and links are not followed. What
 * cannot be opened or examined is skipped, so the result covers only what was readable.
 */
#include "core/aged_file_tally.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

namespace dustlark {

namespace {

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A point in time as whole seconds and nanoseconds, the form stat gives.
struct Instant {
    std::int64_t seconds;
    // Counts forward from `seconds` even before 1970, so it stays within 0 to 999,999,999 and the
    // field-by-field comparison holds.
    std::int64_t nanoseconds;

    bool operator<(const Instant& other) const {
        return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
    }
};

Instant instant(Date date) {
    const auto sinceEpoch = date.time_since_epoch();
    // Rounding down rather than towards zero keeps the rest from going negative: half a second
    // before the epoch becomes -1 seconds and 500,000,000 nanoseconds.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    return {static_cast<std::int64_t>(seconds.count()), static_cast<std::int64_t>(rest.count())};
}

// Opens a subfolder of an open folder as a listing, never through a link.
DIR* openSubfolder(DIR* parent, const char* name) {
    int descriptor;
    do {
        descriptor = ::openat(::dirfd(parent), name, folderOpenFlags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    DIR* listing = ::fdopendir(descriptor);
    // On success the listing owns the descriptor and closedir releases it; only a failed fdopendir
    // leaves it to be closed here.
    if (listing == nullptr) ::close(descriptor);
    return listing;
}

}  // namespace

AgedFileTally tallyAgedFiles(const std::filesystem::path& folder, Date cutoff) {
    AgedFileTally tally;
    const Instant limit = instant(cutoff);

    int root;
    do {
        root = ::open(folder.c_str(), folderOpenFlags);
    } while (root < 0 && errno == EINTR);
    // A missing folder, or a link in its place, returns the tally with nothing added, just like a
    // folder without old files.
    if (root < 0) return tally;
    DIR* rootListing = ::fdopendir(root);
    if (rootListing == nullptr) {
        ::close(root);
        return tally;
    }

    // The open folders from the root down to the one being read: one
    // descriptor per level. A tree deeper than the descriptors allow loses
    // only what lies below that depth.
    std::vector<DIR*> open{rootListing};
    while (!open.empty()) {
        DIR* current = open.back();
        errno = 0;
        const dirent* entry = ::readdir(current);
        if (entry == nullptr) {
            ::closedir(current);
            open.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

        // A type known from the listing saves a stat call for folders, links and other special
        // items.
        if (entry->d_type == DT_DIR) {
            if (DIR* subfolder = openSubfolder(current, name)) open.push_back(subfolder);
            continue;
        }
        // Some file systems report no type, so DT_UNKNOWN goes on to fstatat, whose mode then
        // decides between folder and file.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;

        struct stat status;
        if (::fstatat(::dirfd(current), name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            if (DIR* subfolder = openSubfolder(current, name)) open.push_back(subfolder);
            continue;
        }
        if (!S_ISREG(status.st_mode)) continue;
        const Instant modified{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                               static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
        // A file modified exactly at the cutoff is not counted.
        if (!(modified < limit)) continue;
        ++tally.count;
        std::int64_t bytes = 0;
        // st_blocks counts units of 512 bytes, so this is the space allocated rather than the
        // file's length: 8 blocks give 4,096 bytes even for a one-byte file. Both the product and
        // the sum stay at the largest value instead of wrapping round.
        if (__builtin_mul_overflow(static_cast<std::int64_t>(status.st_blocks), std::int64_t{512}, &bytes)) {
            bytes = std::numeric_limits<std::int64_t>::max();
        }
        if (__builtin_add_overflow(tally.bytes, bytes, &tally.bytes)) {
            tally.bytes = std::numeric_limits<std::int64_t>::max();
        }
    }
    return tally;
}

}  // namespace dustlark
