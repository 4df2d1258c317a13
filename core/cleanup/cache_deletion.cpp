#include "core/cleanup/cache_deletion.h"

#include "core/cleanup/anchored_tree.h"
#include "core/safety/path_forms.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace dustlark::CacheDeletion {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaximum = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinimum = std::numeric_limits<std::int64_t>::min();

std::int64_t saturatingAdd(std::int64_t left, std::int64_t right) {
    if (right > 0 && left > kMaximum - right) return kMaximum;
    if (right < 0 && left < kMinimum - right) return kMinimum;
    return left + right;
}

void countRemoved(DeletionOutcome& outcome, std::int64_t bytes) {
    outcome.removedCount = saturatingAdd(outcome.removedCount, 1);
    outcome.reclaimedBytes = saturatingAdd(outcome.reclaimedBytes, bytes);
}

void countProtected(DeletionOutcome& outcome, std::int64_t bytes) {
    outcome.protectedCount = saturatingAdd(outcome.protectedCount, 1);
    outcome.protectedBytes = saturatingAdd(outcome.protectedBytes, bytes);
}

std::string systemMessage(int error) { return std::generic_category().message(error); }

std::string failureText(const fs::path& location, int error) { return location.native() + ": " + systemMessage(error); }

DeletionOutcome singleFailure(std::string text) {
    DeletionOutcome outcome;
    outcome.failures.push_back(std::move(text));
    return outcome;
}

std::string cacheDirectoryRefusal(const fs::path& folder) {
    return "Safety policy refused the cache directory immediately before deletion: " + folder.native();
}

std::string enumerationFailure(const fs::path& folder) { return "Could not enumerate " + folder.native() + "."; }

std::string inspectionFailure(const fs::path& item) { return "Could not inspect " + item.native() + "."; }

std::size_t depthOf(const TreeItem& item) {
    return static_cast<std::size_t>(std::count(item.relative.begin(), item.relative.end(), '/'));
}

// Deepest first; items of equal depth keep their walking order.
void sortDeepestFirst(std::vector<TreeItem>& folders) {
    std::stable_sort(folders.begin(), folders.end(),
                     [](const TreeItem& left, const TreeItem& right) { return depthOf(left) > depthOf(right); });
}

bool hasNoEntry(const fs::path& location) {
    struct stat status {};
    return ::stat(location.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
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
                                                 : saturatingAdd(saturatingAdd(nowSeconds, -(span + 1)), 1);
    return {cutoffSeconds, static_cast<long>(rest.count())};
}

// Unlinks one file or link that has just been judged and records what became
// of it. Something else having taken its place since it was judged counts as
// protected: that item was never judged.
void removeJudgedEntry(AnchoredTree& tree, const TreeItem& item, std::int64_t bytes, DeletionOutcome& outcome) {
    const TreeChange change = tree.removeFile(item);
    switch (change.status) {
        case TreeChange::Status::done: countRemoved(outcome, bytes); break;
        case TreeChange::Status::changed: countProtected(outcome, bytes); break;
        case TreeChange::Status::failed: outcome.failures.push_back(failureText(item.location, change.error)); break;
    }
}

}  // namespace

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
    if (!tree) return error == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(at));

    DeletionOutcome outcome;
    std::vector<TreeItem> files;
    std::vector<TreeItem> folders;
    AnchoredTree::WalkHandlers handlers;
    handlers.visit = [&](const TreeItem& item) {
        if (item.kind == TreeItemKind::symbolicLink) {
            countProtected(outcome, item.allocatedBytes);
            return TreeDescent::skipDescendants;
        }
        if (item.kind == TreeItemKind::directory) {
            if (!policy.isAllowedDirectoryItem(item.location, *context)) {
                countProtected(outcome, item.allocatedBytes);
                return TreeDescent::skipDescendants;
            }
            folders.push_back(item);
            return TreeDescent::descend;
        }
        files.push_back(item);
        return TreeDescent::descend;
    };
    handlers.unreadable = [&](const fs::path& item) { outcome.failures.push_back(inspectionFailure(item)); };
    handlers.failed = [&](const fs::path& item, int code) { outcome.failures.push_back(failureText(item, code)); };
    if (!tree->walk(handlers, error)) {
        return error == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(at));
    }

    for (const TreeItem& file : files) {
        const bool isKept = !kept.empty() && kept.count(literalPath(file.location)) != 0;
        if (isKept || !policy.isAllowedDirectoryItem(file.location, *context)) {
            countProtected(outcome, file.allocatedBytes);
            continue;
        }
        removeJudgedEntry(*tree, file, file.allocatedBytes, outcome);
    }

    sortDeepestFirst(folders);
    for (const TreeItem& folder : folders) {
        if (!policy.isAllowedDirectoryItem(folder.location, *context)) {
            countProtected(outcome, 0);
            continue;
        }
        int code = 0;
        const FolderListing listing = tree->listFolder(folder, code);
        if (listing == FolderListing::notEmpty || listing == FolderListing::changed) continue;
        if (listing == FolderListing::empty) {
            const TreeChange change = tree->removeFolder(folder);
            if (change.status != TreeChange::Status::failed) continue;
            code = change.error;
        }
        // Only a folder that is still there and still empty is worth a failure;
        // one that was filled again or went away meanwhile is passed over.
        int again = 0;
        if (tree->listFolder(folder, again) == FolderListing::empty) {
            outcome.failures.push_back(failureText(folder.location, code));
        }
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
    if (!tree) return error == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(at));

    DeletionOutcome outcome;
    std::vector<TreeItem> files;
    std::vector<TreeItem> links;
    std::vector<TreeItem> folders;
    AnchoredTree::WalkHandlers handlers;
    handlers.visit = [&](const TreeItem& item) {
        switch (item.kind) {
            case TreeItemKind::symbolicLink: links.push_back(item); return TreeDescent::skipDescendants;
            case TreeItemKind::regularFile: files.push_back(item); return TreeDescent::descend;
            case TreeItemKind::directory:
                if (!policy.isAllowedDirectoryItem(item.location, *context)) {
                    countProtected(outcome, item.allocatedBytes);
                    return TreeDescent::skipDescendants;
                }
                folders.push_back(item);
                return TreeDescent::descend;
            case TreeItemKind::other: countProtected(outcome, item.allocatedBytes); return TreeDescent::descend;
        }
        return TreeDescent::skipDescendants;
    };
    handlers.unreadable = [&](const fs::path& item) { outcome.failures.push_back(inspectionFailure(item)); };
    handlers.failed = [&](const fs::path& item, int code) { outcome.failures.push_back(failureText(item, code)); };
    if (!tree->walk(handlers, error)) {
        return error == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(at));
    }

    for (const TreeItem& file : files) {
        if (!policy.isAllowedDirectoryItem(file.location, *context)) {
            countProtected(outcome, file.allocatedBytes);
            continue;
        }
        removeJudgedEntry(*tree, file, file.allocatedBytes, outcome);
    }

    for (const TreeItem& link : links) {
        if (!policy.isAllowedSymbolicLinkRemoval(link.location, *context)) {
            countProtected(outcome, 0);
            continue;
        }
        removeJudgedEntry(*tree, link, 0, outcome);
    }

    // A folder that is not empty or already gone is passed over here; the
    // final check below reports a child folder that remains.
    auto recordFolderFailure = [&](const fs::path& location, const TreeChange& change) {
        if (change.status == TreeChange::Status::failed && change.error != ENOTEMPTY && change.error != ENOENT) {
            outcome.failures.push_back(failureText(location, change.error));
        }
    };
    sortDeepestFirst(folders);
    for (const TreeItem& folder : folders) recordFolderFailure(folder.location, tree->removeFolder(folder));
    recordFolderFailure(at, tree->removeRoot());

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
    if (!tree) return error == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(directory));

    DeletionOutcome outcome;
    AnchoredTree::WalkHandlers handlers;
    // Every item is judged on its own; folders are entered whatever their verdict.
    handlers.visit = [&](const TreeItem& item) {
        if (item.kind != TreeItemKind::regularFile || !cutoff.isAfter(item.modifiedAt) ||
            !policy.isAllowedAgedFile(item.location, *context)) {
            return TreeDescent::descend;
        }
        if (protectedPaths.count(literalPath(item.location)) != 0) {
            countProtected(outcome, item.allocatedBytes);
            return TreeDescent::descend;
        }
        const TreeChange change = tree->removeFile(item);
        if (change.status == TreeChange::Status::done) {
            countRemoved(outcome, item.allocatedBytes);
        } else if (change.status == TreeChange::Status::failed) {
            outcome.failures.push_back(failureText(item.location, change.error));
        }
        return TreeDescent::descend;
    };
    handlers.unreadable = [](const fs::path&) {};
    handlers.failed = [](const fs::path&, int) {};
    if (!tree->walk(handlers, error)) {
        return error == ENOENT ? DeletionOutcome::empty() : singleFailure(enumerationFailure(directory));
    }
    return outcome;
}

}  // namespace dustlark::CacheDeletion
