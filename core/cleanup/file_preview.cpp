#include "core/cleanup/file_preview.h"

#include "core/paths/path_forms.h"
#include "core/platform/folder_listing.h"
#include "core/platform/parallel_folder_walk.h"
#include "core/records/byte_counts.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace dustlark::CleanupPlanning {
namespace fs = std::filesystem;

namespace {

// A file time as a date; absent when the clock cannot represent it.
std::optional<Date> dateOf(const timespec& time) {
    using namespace std::chrono;
    constexpr std::int64_t limit = duration_cast<seconds>(Date::duration::max()).count() - 1;
    const std::int64_t wholeSeconds = time.tv_sec;
    if (wholeSeconds > limit || wholeSeconds < -limit) return std::nullopt;
    return Date(duration_cast<Date::duration>(seconds(wholeSeconds) + nanoseconds(time.tv_nsec)));
}

// The instant a file must be older than, split like a file time.
struct Cutoff {
    std::int64_t seconds;
    std::int64_t nanoseconds;

    explicit Cutoff(Date date) {
        using namespace std::chrono;
        const auto since = date.time_since_epoch();
        const auto whole = floor<std::chrono::seconds>(since);
        seconds = whole.count();
        nanoseconds = duration_cast<std::chrono::nanoseconds>(since - whole).count();
    }

    // True when `time` lies strictly before the cutoff.
    bool isAfter(const timespec& time) const {
        const std::int64_t fileSeconds = time.tv_sec;
        return fileSeconds < seconds || (fileSeconds == seconds && time.tv_nsec < nanoseconds);
    }
};

// The largest files one walker met, with their places in the walk's order:
// once the list is full, a file takes the place of the smallest kept one (of
// equal sizes, the one met last) when it is larger, or as large and met
// earlier. The kept files of several walkers together therefore hold the same
// largest files, whichever walker met which.
class LargestDetails {
public:
    struct Kept {
        MaintenanceDetail detail;
        std::vector<std::uint32_t> order;
    };

    void offer(std::int64_t bytes, const std::string& path, const timespec& modifiedAt,
               const std::vector<std::uint32_t>& order) {
        if (kept_.size() >= maximumDetailCount) {
            const Kept& last = kept_[weakest_];
            if (bytes < last.detail.bytes) return;
            if (bytes == last.detail.bytes && !ParallelFolderWalk::orderBefore(order, last.order)) return;
            kept_[weakest_] = Kept{MaintenanceDetail{path, bytes, dateOf(modifiedAt)}, order};
        } else {
            kept_.push_back(Kept{MaintenanceDetail{path, bytes, dateOf(modifiedAt)}, order});
            if (kept_.size() < maximumDetailCount) return;
        }
        weakest_ = static_cast<std::size_t>(std::max_element(kept_.begin(), kept_.end(), stronger) - kept_.begin());
    }

    // Larger first; of equal sizes, the one met first.
    static bool stronger(const Kept& left, const Kept& right) {
        if (left.detail.bytes != right.detail.bytes) return left.detail.bytes > right.detail.bytes;
        return ParallelFolderWalk::orderBefore(left.order, right.order);
    }

    std::vector<Kept>& kept() { return kept_; }

private:
    std::vector<Kept> kept_;
    std::size_t weakest_ = 0;
};

using Walk = ParallelFolderWalk;

// What one walker counted.
struct alignas(64) WalkerTally {
    std::int64_t bytes = 0;
    std::int64_t count = 0;
    LargestDetails largest;

    // Counts a regular file: its allocated bytes, and a detail if it is among the largest.
    void countFile(const struct stat& status, const std::string& path, const std::vector<std::uint32_t>& order) {
        const std::int64_t size = allocatedBytes(status.st_blocks);
        bytes = cappedSum(bytes, size);
        ++count;
        largest.offer(size, path, status.st_mtim, order);
    }

    // Counts an item that takes no bytes away and is not listed.
    void countUnlisted() { ++count; }
};

// The preview from every walker's count.
FilePreview combined(std::vector<WalkerTally>& tallies) {
    FilePreview preview;
    std::vector<LargestDetails::Kept> kept;
    for (WalkerTally& tally : tallies) {
        preview.bytes = cappedSum(preview.bytes, tally.bytes);
        preview.count += tally.count;
        for (LargestDetails::Kept& detail : tally.largest.kept()) kept.push_back(std::move(detail));
    }
    if (kept.size() > maximumDetailCount) {
        std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(maximumDetailCount), kept.end(),
                          LargestDetails::stronger);
        kept.resize(maximumDetailCount);
    }
    preview.details.reserve(kept.size());
    for (LargestDetails::Kept& detail : kept) preview.details.push_back(std::move(detail.detail));
    sortDetails(preview.details);
    preview.truncated = static_cast<std::int64_t>(preview.details.size()) < preview.count;
    return preview;
}

// Walks the folder `literalRoot` on the walkers of a parallel walk, showing
// the visitor (with its walker's tally) every file, folder and symbolic link
// with its path below the literal root and the same below the resolved root
// (links cannot lie below the root on the way the walk took). A walk for a
// deletion stays on the folder's own file system, as the deletion does. An
// empty preview when there is no folder to read (none, or a link or a file in
// its place, which is never read through), and one that tells the walk's
// error when the folder cannot be opened or could not be walked whole.
template <typename Visit>
FilePreview walkFolder(const std::string& literalRoot, const std::string& resolvedRoot, FilePreview::Purpose purpose,
                       Visit&& visit) {
    UniqueFileDescriptor root = openWalkRoot(literalRoot.c_str());
    if (!root.isOpen()) {
        FilePreview unopened;
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) unopened.walkError = errno;
        return unopened;
    }
    const auto mounts = purpose == FilePreview::Purpose::deletion ? Walk::Mounts::stayedOn : Walk::Mounts::crossed;
    const Walk walk(Walk::Links::shown, {literalRoot, resolvedRoot}, mounts);
    std::vector<WalkerTally> tallies(walk.workers());
    const int error = walk.run(std::move(root), [&](unsigned worker, const Walk::Item& item) {
        return visit(tallies[worker], item.kind, item.status, item.paths[0], item.paths[1], item.order);
    });
    FilePreview preview = combined(tallies);
    preview.walkError = error;
    return preview;
}

// The context of a folder that may be deleted from, or nothing.
std::optional<DirectorySafetyContext> deletionContext(const SafetyPolicy& policy, const fs::path& folder) {
    std::optional<DirectorySafetyContext> context = policy.directorySafetyContext(folder);
    if (!context || !policy.isAllowedDirectoryItem(folder, *context)) return std::nullopt;
    return context;
}

// The collator of the user's locale, ignoring case. The POSIX locale's own
// table orders every capital letter before every small one, so it gives way
// to the root table there.
std::unique_ptr<icu::Collator> caseInsensitiveCollator() {
    icu::Locale locale = icu::Locale::getDefault();
    if (std::strcmp(locale.getBaseName(), "en_US_POSIX") == 0) locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

}  // namespace

FilePreview previewFiles(const SafetyPolicy& policy, const fs::path& in, std::optional<Date> olderThan,
                         const std::set<std::string>& excluding, FilePreview::Purpose purpose) {
    const bool checked = purpose == FilePreview::Purpose::deletion;
    std::string literalRoot;
    std::string resolvedRoot;
    std::optional<DirectorySafetyContext> context;
    if (checked) {
        context = deletionContext(policy, in);
        if (!context) return {};
        literalRoot = context->literalRoot;
        resolvedRoot = context->resolvedRoot;
    } else {
        literalRoot = literalPath(in);
        resolvedRoot = literalRoot;
    }

    std::set<std::string> protectedPaths;
    if (checked) {
        for (const std::string& path : excluding) protectedPaths.insert(literalPath(path));
    }
    std::optional<Cutoff> cutoff;
    if (checked && olderThan) cutoff.emplace(*olderThan);

    auto visit = [&](WalkerTally& tally, ItemKind kind, const struct stat* status, const std::string& literal,
                     const std::string& resolved, const std::vector<std::uint32_t>& order) {
        switch (kind) {
            case ItemKind::other:  // never shown by the walk
            case ItemKind::symbolicLink: return Descent::skip;
            case ItemKind::directory:
                return !checked || policy.isAllowedPreviewItem(literal, resolved, *context) ? Descent::enter
                                                                                            : Descent::skip;
            case ItemKind::regularFile: break;
        }
        if (!protectedPaths.empty() && protectedPaths.count(literal) != 0) return Descent::skip;
        if (cutoff && !cutoff->isAfter(status->st_mtim)) return Descent::skip;
        if (checked && !policy.isAllowedPreviewItem(literal, resolved, *context)) return Descent::skip;
        tally.countFile(*status, literal, order);
        return Descent::skip;
    };
    return walkFolder(literalRoot, resolvedRoot, purpose, visit);
}

FilePreview previewDeveloperChild(const SafetyPolicy& policy, const fs::path& at) {
    std::optional<DirectorySafetyContext> context = deletionContext(policy, at);
    if (!context) return {};
    auto visit = [&](WalkerTally& tally, ItemKind kind, const struct stat* status, const std::string& literal,
                     const std::string& resolved, const std::vector<std::uint32_t>& order) {
        switch (kind) {
            case ItemKind::other: return Descent::skip;  // never shown by the walk
            case ItemKind::symbolicLink:
                // Removing the folder unlinks the link: one item, no bytes, no detail.
                if (policy.isAllowedSymbolicLinkRemoval(literal, resolved, *context)) tally.countUnlisted();
                return Descent::skip;
            case ItemKind::directory:
                return policy.isAllowedPreviewItem(literal, resolved, *context) ? Descent::enter : Descent::skip;
            case ItemKind::regularFile: break;
        }
        if (!policy.isAllowedPreviewItem(literal, resolved, *context)) return Descent::skip;
        tally.countFile(*status, literal, order);
        return Descent::skip;
    };
    return walkFolder(context->literalRoot, context->resolvedRoot, FilePreview::Purpose::deletion, visit);
}

void retainLargest(MaintenanceDetail detail, std::vector<MaintenanceDetail>& in) {
    if (in.size() < maximumDetailCount) {
        in.push_back(std::move(detail));
        return;
    }
    if (in.empty()) return;
    // The first of the smallest in list order.
    auto smallest = std::min_element(in.begin(), in.end(),
                                     [](const auto& left, const auto& right) { return left.bytes < right.bytes; });
    if (smallest->bytes < detail.bytes) *smallest = std::move(detail);
}

void sortDetails(std::vector<MaintenanceDetail>& details) {
    if (details.size() < 2) return;
    const std::unique_ptr<icu::Collator> collator = caseInsensitiveCollator();
    std::stable_sort(
        details.begin(), details.end(), [&](const MaintenanceDetail& left, const MaintenanceDetail& right) {
            if (left.bytes != right.bytes) return left.bytes > right.bytes;
            if (!collator) return left.path < right.path;
            UErrorCode status = U_ZERO_ERROR;
            return collator->compareUTF8(icu::StringPiece(left.path), icu::StringPiece(right.path), status) ==
                   UCOL_LESS;
        });
}

}  // namespace dustlark::CleanupPlanning
