// The files a cleanup would remove from a folder, counted in one walk: their
// total allocated size, their number and the largest of them. The walk never
// follows a symbolic link and changes nothing on disk.
#pragma once

#include "core/records/models.h"
#include "core/safety/safety_policy.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dustlark {

struct FilePreview {
    // What the preview stands for.
    enum class Purpose {
        // A deletion: the folder must pass the policy's folder check and every
        // item its preview check.
        deletion,
        // Only a measurement of a folder a tool cleans: no safety context, no
        // protected paths, no age limit.
        measurement,
    };

    // Allocated bytes of the counted items, stopping at the largest 64-bit value.
    std::int64_t bytes = 0;
    // Number of counted items.
    std::int64_t count = 0;
    // At most `maximumDetailCount` of the counted files, in detail order.
    std::vector<MaintenanceDetail> details;
    // True when `details` holds fewer entries than `count`.
    bool truncated = false;
    // The error that kept the walk from counting the whole folder (see
    // ParallelFolderWalk::run: EMFILE when no file descriptor came in time,
    // ParallelFolderWalk::movedDuringWalk, …), or 0; the counts above are
    // then only part of it.
    int walkError = 0;

    bool operator==(const FilePreview&) const = default;
};

namespace CleanupPlanning {

// How many file details a preview, a plan and an entry carry at most.
inline constexpr std::size_t maximumDetailCount = 200;

// The regular files below `in` that a cleanup would remove, skipping symbolic
// links (never followed), files whose path is in `excluding`, and, with
// `olderThan`, files not modified strictly before it. For a deletion the
// folder must have a safety context and be an allowed directory item (else
// the preview is empty), folders the policy refuses are not entered and
// refused files not counted, and nothing mounted inside the folder is entered
// or counted, as the deletion leaves it in place. A folder that cannot be
// opened gives an empty preview (with `walkError` set when that was for want
// of descriptors); unreadable items are passed over, and a walk that could
// not see the rest of the tree says why in `walkError`. The tree
// is walked by several threads; the details are the largest files, and of
// files of equal size the ones a depth-first walk in listing order meets
// first, so the preview is the same whatever the number of threads.
FilePreview previewFiles(const SafetyPolicy& policy, const std::filesystem::path& in, std::optional<Date> olderThan,
                         const std::set<std::string>& excluding, FilePreview::Purpose purpose);

// The items that removing one npx package or Playwright browser folder whole
// takes away: its regular files (counted and listed) and its symbolic links
// (counted, neither listed nor followed), leaving out anything mounted inside
// it. Empty when the policy refuses the folder.
FilePreview previewDeveloperChild(const SafetyPolicy& policy, const std::filesystem::path& at);

// Keeps the largest details: below `maximumDetailCount` the detail is
// appended; at the limit it replaces the first of the smallest kept details
// when that one is strictly smaller, and is dropped otherwise.
void retainLargest(MaintenanceDetail detail, std::vector<MaintenanceDetail>& in);

// Detail order, stable: larger byte count first; equal byte counts by a
// case-insensitive comparison of the paths under the user's locale.
void sortDetails(std::vector<MaintenanceDetail>& details);

}  // namespace CleanupPlanning
}  // namespace dustlark
