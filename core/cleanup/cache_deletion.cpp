#include "core/cleanup/cache_deletion.h"

#include "core/cleanup/anchored_tree.h"
#include "core/paths/path_forms.h"
#include "core/platform/parallel_folder_walk.h"
#include "core/records/byte_counts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace dustlark::CacheDeletion {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaximum = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinimum = std::numeric_limits<std::int64_t>::min();

void countRemoved(DeletionOutcome& outcome, std::int64_t bytes) {
    outcome.removedCount = cappedSum(outcome.removedCount, 1);
    outcome.reclaimedBytes = cappedSum(outcome.reclaimedBytes, bytes);
}

void countProtected(DeletionOutcome& outcome, std::int64_t bytes) {
    outcome.protectedCount = cappedSum(outcome.protectedCount, 1);
    outcome.protectedBytes = cappedSum(outcome.protectedBytes, bytes);
}

std::string systemMessage(int error) { return std::generic_category().message(error); }

std::string failureText(const std::string& location, int error) { return location + ": " + systemMessage(error); }

// The outcome of an operation that ended at its folder, before anything was
// removed, for the reason `text`.
DeletionOutcome singleFailure(std::string text) {
    DeletionOutcome outcome;
    outcome.failures.push_back(std::move(text));
    outcome.endedAtTheFolder = true;
    return outcome;
}

std::string cacheDirectoryRefusal(const fs::path& folder) {
    return "Safety policy refused the cache directory immediately before deletion: " + folder.native();
}

// What kept a folder from being watched for moves, where the system's own
// text would name something else ("No space left on device" for the watch
// limit); otherwise the system's text.
std::string watchFailureCause(int error) {
    switch (error) {
        case ENOSPC: return "too many folders are watched for changes; see fs.inotify.max_user_watches";
        case EMFILE: return "too many inotify instances are in use; see fs.inotify.max_user_instances";
        case ENOTSUP: return "folders cannot be watched for changes without /proc";
        default: return systemMessage(error);
    }
}

// "Could not enumerate <folder>." and why, as a sentence of its own.
std::string enumerationFailure(const fs::path& folder, const WalkError& error) {
    std::string cause = error.watching ? watchFailureCause(error.number) : systemMessage(error.number);
    if (!cause.empty()) cause.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(cause.front())));
    return "Could not enumerate " + folder.native() + ". " + cause + ".";
}

// The outcome when a cache tree could not be opened or walked: nothing when
// the folder is already gone, otherwise the enumeration failure.
DeletionOutcome unopenedTree(const fs::path& folder, const WalkError& error) {
    return error.number == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(folder, error));
}

DeletionOutcome unopenedTree(const fs::path& folder, int error) { return unopenedTree(folder, WalkError{error}); }

// The outcome of a walk that ended at its root: the root's listing failed
// part way, after what it had listed so far was judged and perhaps removed.
// What was done stands, with the enumeration failure among the others; only
// a walk that did nothing yet ends as a tree that could not be opened.
DeletionOutcome endedWalk(DeletionOutcome outcome, const fs::path& folder, const WalkError& error) {
    if (outcome == DeletionOutcome::empty()) return unopenedTree(folder, error);
    outcome.failures.push_back(enumerationFailure(folder, error));
    return outcome;
}

std::string inspectionFailure(const std::string& item) { return "Could not inspect " + item + "."; }

// A folder the walk did not go into, or could not climb back to.
std::string walkFailure(const std::string& folder, int error) {
    switch (error) {
        case EXDEV: return folder + ": became a mount point during cleanup and was left in place";
        case ENOSPC:
        case ENOTSUP: return folder + ": " + watchFailureCause(error);
        default: return failureText(folder, error);
    }
}

std::string moveFailure(const std::string& folder) { return folder + ": moved during cleanup"; }

std::string untrackedFailure(const std::string& root) {
    return root + ": changes in the cache could not be followed, so the rest was left in place";
}

bool hasNoEntry(const fs::path& location) {
    struct stat status {};
    return ::stat(location.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The spellings of a walked root: as the caller named it (for the texts of
// failures), then its literal and its resolved path (for the policy).
enum RootText : std::size_t { asNamed, literal, resolved };

std::vector<std::string> rootTexts(const fs::path& root, const DirectorySafetyContext& context) {
    return {root.native(), context.literalRoot, context.resolvedRoot};
}

// A folder that moved out of its place while it was being emptied is left
// where it went, untouched from then on, and is a failure of the cache; so is
// the rest of a cache whose moves could not all be followed.
void recordMoves(AnchoredTree::WalkHandlers& handlers, DeletionOutcome& outcome) {
    handlers.moved = [&outcome](const std::string& folder) { outcome.failures.push_back(moveFailure(folder)); };
    handlers.untracked = [&outcome](const std::string& root) { outcome.failures.push_back(untrackedFailure(root)); };
}

// The walk's handlers for unreadable entries, folders that cannot be read and
// moved folders, recording each as a failure.
void recordWalkFailures(AnchoredTree::WalkHandlers& handlers, DeletionOutcome& outcome) {
    handlers.unreadable = [&outcome](const std::string& item) { outcome.failures.push_back(inspectionFailure(item)); };
    handlers.failed = [&outcome](const std::string& item, int code) {
        outcome.failures.push_back(walkFailure(item, code));
    };
    recordMoves(handlers, outcome);
}

// The instant before which a file counts as aged, as (seconds, nanoseconds)
// since the epoch, so that no range of days can overflow a clock duration.
struct Cutoff {
    std::int64_t seconds;
    long nanoseconds;

    bool isAfter(const timespec& time) const {
        const std::int64_t fileSeconds = time.tv_sec;
        return fileSeconds < seconds || (fileSeconds == seconds && time.tv_nsec < nanoseconds);
    }
};

Cutoff cutoffFor(Date now, std::int64_t days) {
    using namespace std::chrono;
    const auto since = now.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(since);
    const auto rest = duration_cast<nanoseconds>(since - wholeSeconds);
    std::int64_t span;
    if (days > kMaximum / 86400) {
        span = kMaximum;
    } else if (days < kMinimum / 86400) {
        span = kMinimum;
    } else {
        span = days * 86400;
    }
    const std::int64_t nowSeconds = wholeSeconds.count();
    const std::int64_t cutoffSeconds = span >= 0 ? (nowSeconds < kMinimum + span ? kMinimum : nowSeconds - span)
                                                 : cappedSum(cappedSum(nowSeconds, -(span + 1)), 1);
    return {cutoffSeconds, static_cast<long>(rest.count())};
}

// Whether a removed entry counts among the removed files: the items a plan
// counts do; a pipe, socket or device, which holds no data and which no plan
// counts, goes with the folder's contents uncounted.
enum class Tally { removedFile, uncounted };

// Unlinks the visited file or link, which has just been judged, and records
// what became of it. Something else having taken its place since it was
// listed counts as protected: that item was never judged.
void removeJudgedEntry(AnchoredTree& tree, const TreeItem& item, std::int64_t bytes, DeletionOutcome& outcome,
                       Tally tally = Tally::removedFile) {
    const TreeChange change = tree.removeVisitedEntry();
    switch (change.status) {
        case TreeChange::Status::done:
            if (tally == Tally::removedFile) countRemoved(outcome, bytes);
            break;
        case TreeChange::Status::changed: countProtected(outcome, bytes); break;
        case TreeChange::Status::moved: break;  // the walk reports the moved folder
        case TreeChange::Status::failed:
            outcome.failures.push_back(failureText(item.paths[asNamed], change.error));
            break;
    }
}

}  // namespace

// Every removal below is made while the walk stands in the removed item's
// folder, right after the item was judged: folder by folder, the files and
// links as they are listed, then each subfolder once everything below it is
// done, so that the deepest folders go first. Nothing on another file system
// is entered or removed; it counts as protected, as a refused item does.

DeletionOutcome removeDirectoryContents(const SafetyPolicy& policy, const fs::path& at,
                                        const std::set<std::string>& excluding) {
    if (hasNoEntry(at)) return DeletionOutcome::empty();
    const std::optional<DirectorySafetyContext> context = policy.directorySafetyContext(at);
    if (!context || !policy.isAllowedDirectoryItem(at, *context)) return singleFailure(cacheDirectoryRefusal(at));

    const std::string inside = literalPath(at) == "/" ? "/" : literalPath(at) + "/";
    std::set<std::string> kept;
    for (const std::string& path : excluding) {
        std::string standard = literalPath(path);
        if (standard.size() > inside.size() && standard.compare(0, inside.size(), inside) == 0) {
            kept.insert(std::move(standard));
        }
    }

    int error = 0;
    std::optional<AnchoredTree> tree = AnchoredTree::open(policy.home(), at, error);
    if (!tree) return unopenedTree(at, error);

    DeletionOutcome outcome;
    AnchoredTree::WalkHandlers handlers;
    handlers.visit = [&](const TreeItem& item) {
        // Links are never removed from a cache folder, nor followed.
        if (item.isMountPoint || item.kind == ItemKind::symbolicLink ||
            !policy.isAllowedWalkedItem(item.paths[literal], item.paths[resolved], *context)) {
            countProtected(outcome, item.allocatedBytes);
            return Descent::skip;
        }
        if (item.kind == ItemKind::directory) return Descent::enter;
        if (!kept.empty() && kept.count(item.paths[literal]) != 0) {
            countProtected(outcome, item.allocatedBytes);
        } else {
            // The plan counts the regular files; so does the removal, which
            // would otherwise read as differing from it.
            removeJudgedEntry(*tree, item, item.allocatedBytes, outcome,
                              item.kind == ItemKind::regularFile ? Tally::removedFile : Tally::uncounted);
        }
        return Descent::enter;
    };
    handlers.leave = [&](const TreeItem& folder) {
        // A folder still holding something is left silently; so is one that
        // went away or was replaced meanwhile.
        const TreeChange change = tree->removeLeftFolder();
        if (change.status != TreeChange::Status::failed) return;
        // Only a folder that is still empty is worth a failure; one that was
        // filled again meanwhile is passed over.
        int again = 0;
        if (tree->listLeftFolder(again) == FolderListing::empty) {
            outcome.failures.push_back(failureText(folder.paths[asNamed], change.error));
        }
    };
    recordWalkFailures(handlers, outcome);
    WalkError walkError;
    if (!tree->walk(rootTexts(at, *context), handlers, walkError)) {
        return endedWalk(std::move(outcome), at, walkError);
    }
    return outcome;
}

DeletionOutcome removeDeveloperChild(const SafetyPolicy& policy, const fs::path& at) {
    const std::optional<DirectorySafetyContext> context = policy.directorySafetyContext(at);
    if (!context || !policy.isAllowedDirectoryItem(at, *context)) {
        return singleFailure("Safety policy refused the folder immediately before deletion: " + at.native());
    }

    int error = 0;
    std::optional<AnchoredTree> tree = AnchoredTree::open(policy.home(), at, error);
    if (!tree) return unopenedTree(at, error);

    DeletionOutcome outcome;
    AnchoredTree::WalkHandlers handlers;
    handlers.visit = [&](const TreeItem& item) {
        if (item.isMountPoint) {
            countProtected(outcome, item.allocatedBytes);
            return Descent::skip;
        }
        switch (item.kind) {
            case ItemKind::symbolicLink:
                // Unlinking the link removes only the link.
                if (policy.isAllowedSymbolicLinkRemoval(item.paths[literal], item.paths[resolved], *context)) {
                    removeJudgedEntry(*tree, item, 0, outcome);
                } else {
                    countProtected(outcome, 0);
                }
                return Descent::skip;
            case ItemKind::regularFile:
            case ItemKind::directory:
                if (!policy.isAllowedWalkedItem(item.paths[literal], item.paths[resolved], *context)) {
                    countProtected(outcome, item.allocatedBytes);
                    return Descent::skip;
                }
                if (item.kind == ItemKind::regularFile) removeJudgedEntry(*tree, item, item.allocatedBytes, outcome);
                return Descent::enter;
            case ItemKind::other: countProtected(outcome, item.allocatedBytes); return Descent::skip;
        }
        return Descent::skip;
    };
    // A folder that is not empty or already gone is passed over here; the
    // final check below reports a child folder that remains.
    auto recordFolderFailure = [&](const std::string& location, const TreeChange& change) {
        if (change.status == TreeChange::Status::failed && change.error != ENOTEMPTY && change.error != ENOENT) {
            outcome.failures.push_back(failureText(location, change.error));
        }
    };
    handlers.leave = [&](const TreeItem& folder) {
        recordFolderFailure(folder.paths[asNamed], tree->removeLeftFolder());
    };
    recordWalkFailures(handlers, outcome);
    WalkError walkError;
    if (!tree->walk(rootTexts(at, *context), handlers, walkError)) {
        return endedWalk(std::move(outcome), at, walkError);
    }
    recordFolderFailure(at.native(), tree->removeRoot());

    struct stat status {};
    if (::lstat(at.c_str(), &status) == 0) {
        outcome.failures.push_back(at.native() + ": the folder could not be emptied and remains in place.");
    }
    return outcome;
}

DeletionOutcome removeAgedFiles(const SafetyPolicy& policy, const fs::path& directory, std::int64_t days,
                                const std::set<std::string>& excluding, Date now) {
    const Cutoff cutoff = cutoffFor(now, days);
    const std::optional<DirectorySafetyContext> context = policy.directorySafetyContext(directory);
    if (!context) return singleFailure(cacheDirectoryRefusal(directory));

    std::set<std::string> protectedPaths;
    for (const std::string& path : excluding) protectedPaths.insert(literalPath(path));

    int error = 0;
    std::optional<AnchoredTree> tree = AnchoredTree::open(policy.home(), directory, error);
    if (!tree) return unopenedTree(directory, error);

    DeletionOutcome outcome;
    AnchoredTree::WalkHandlers handlers;
    // Every item is judged on its own; folders are entered whatever their
    // verdict, except where something is mounted.
    handlers.visit = [&](const TreeItem& item) {
        if (item.isMountPoint) {
            countProtected(outcome, item.allocatedBytes);
            return Descent::skip;
        }
        if (item.kind != ItemKind::regularFile || !cutoff.isAfter(item.modifiedAt) ||
            !policy.isAllowedAgedFile(item.paths[literal], item.paths[resolved], *context)) {
            return Descent::enter;
        }
        if (protectedPaths.count(item.paths[literal]) != 0) {
            countProtected(outcome, item.allocatedBytes);
            return Descent::enter;
        }
        const TreeChange change = tree->removeVisitedEntry();
        if (change.status == TreeChange::Status::done) {
            countRemoved(outcome, item.allocatedBytes);
        } else if (change.status == TreeChange::Status::failed) {
            outcome.failures.push_back(failureText(item.paths[asNamed], change.error));
        }
        return Descent::enter;
    };
    handlers.leave = [](const TreeItem&) {};
    handlers.unreadable = [](const std::string&) {};
    // Something mounted since the cleanup began is left in place and counted
    // as protected, as one that was there before; other folders that cannot
    // be walked are passed over.
    handlers.failed = [&outcome](const std::string&, int code) {
        if (code == EXDEV) countProtected(outcome, 0);
    };
    recordMoves(handlers, outcome);
    WalkError walkError;
    if (!tree->walk(rootTexts(directory, *context), handlers, walkError)) {
        return endedWalk(std::move(outcome), directory, walkError);
    }
    return outcome;
}

std::string enumerationFailure(const fs::path& folder, int error) {
    if (error == ParallelFolderWalk::movedDuringWalk) {
        return "Could not enumerate " + folder.native() + ". Part of it moved while it was being read.";
    }
    return enumerationFailure(folder, WalkError{error});
}

}  // namespace dustlark::CacheDeletion
