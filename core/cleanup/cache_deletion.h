// The cleanup engine's three ways of deleting files: emptying an approved
// cache folder, removing one npx package or Playwright browser folder whole,
// and deleting files older than a number of days.
//
// Each asks the safety policy again for the root folder and for every single
// item just before removing it, leaves every file the user protected in place,
// goes on after a failure and reports what it did. Removals go through
// directory descriptors (core/cleanup/anchored_tree.h), so they never follow a
// symbolic link, even one swapped in after an item was judged, and stay on the
// folder's own file system: whatever is mounted inside it (another file system,
// a bind mount) is left in place and counted as protected, and what is mounted
// there while the cleanup runs is left in place as the failure "<path>: became
// a mount point during cleanup and was left in place" (the aged-file cleanup,
// which passes over what it cannot walk, counts it as protected instead). A
// folder that moves away while it is worked on (renamed out of the cache, into
// Documents) is left at once, with nothing more removed in or below it, and
// recorded as the failure "<folder>: moved during cleanup"; when the moves in
// the folder cannot all be followed, the rest of it is left and that is the
// failure. A folder the policy refuses, or one that cannot be opened, listed or
// watched for moves, ends the operation at once with that one failure and
// nothing removed (DeletionOutcome::endedAtTheFolder); a folder whose listing
// fails part way, once something was done, keeps what was done, with "Could not
// enumerate <folder>." and why among the failures. Each costs time in
// proportion to the number of items and a bounded number of open descriptors,
// however deep the folder.
#pragma once

#include "core/cleanup/deletion_outcome.h"
#include "core/records/models.h"
#include "core/safety/safety_policy.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace dustlark::CacheDeletion {

// Removes everything inside `at` except symbolic links, refused folders and
// the files in `excluding` (paths the user protected); emptied subfolders go
// too, the folder itself stays. Only the regular files count as removed, as
// only they count in the plan: pipes, sockets and devices go uncounted. A
// folder that does not exist gives the empty outcome.
DeletionOutcome removeDirectoryContents(const SafetyPolicy& policy, const std::filesystem::path& at,
                                        const std::set<std::string>& excluding);

// Removes the folder `at` whole: its files, its symbolic links (the links
// themselves, never their targets) and its folders, deepest first.
DeletionOutcome removeDeveloperChild(const SafetyPolicy& policy, const std::filesystem::path& at);

// Removes the regular files below `directory` last modified strictly before
// `now` minus `days` × 86,400 seconds, except those in `excluding`. Folders
// and symbolic links are never removed.
DeletionOutcome removeAgedFiles(const SafetyPolicy& policy, const std::filesystem::path& directory, std::int64_t days,
                                const std::set<std::string>& excluding, Date now = std::chrono::system_clock::now());

// "Could not enumerate <folder>." and the system's sentence for `error` (or,
// for ParallelFolderWalk::movedDuringWalk, that part of it moved): what a
// removal says of a folder it could not walk, and what a plan says of one it
// could not count whole.
std::string enumerationFailure(const std::filesystem::path& folder, int error);

}  // namespace dustlark::CacheDeletion
