#include "core/file_preview.h"

#include "core/path_forms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace dustlark::CleanupPlanning {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLargestByteCount = std::numeric_limits<std::int64_t>::max();

void addSaturating(std::int64_t& total, std::int64_t amount) {
    if (__builtin_add_overflow(total, amount, &total)) total = kLargestByteCount;
}

std::int64_t allocatedBytesOf(const struct stat& status) {
    const std::int64_t blocks = status.st_blocks;
    if (blocks <= 0) return 0;
    if (blocks > kLargestByteCount / 512) return kLargestByteCount;
    return blocks * 512;
}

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

// The detail list being built, with the byte count a new file must exceed
// once the list is full, so that files the rule would drop cost nothing.
class LargestDetails {
public:
    void offer(std::int64_t bytes, const std::string& path, const timespec& modifiedAt) {
        if (kept_.size() >= maximumDetailCount && bytes <= smallestKept_) return;
        retainLargest(MaintenanceDetail{path, bytes, dateOf(modifiedAt)}, kept_);
        if (kept_.size() >= maximumDetailCount) {
            smallestKept_ = std::min_element(kept_.begin(), kept_.end(), [](const auto& left, const auto& right) {
                                return left.bytes < right.bytes;
                            })->bytes;
        }
    }

    std::vector<MaintenanceDetail> take() { return std::move(kept_); }

private:
    std::vector<MaintenanceDetail> kept_;
    std::int64_t smallestKept_ = 0;
};

enum class ItemKind { regularFile, directory, symbolicLink };
enum class Descent { enter, skip };

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int openFolderAt(int parent, const char* name) {
    int descriptor;
    do {
        descriptor = ::openat(parent, name, kFolderOpenFlags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

void closeKeepingErrno(int descriptor) {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

// A depth-first walk below one folder through directory descriptors: every
// folder is opened relative to its parent without following a link, so the
// walk never leaves the tree through a symbolic link, and no item's path
// needs resolving. Each folder is listed once: its files and links are shown
// to the visitor as they are read, its subfolders are shown too and entered
// afterwards, in listing order, when the visitor asks for it. Sockets, pipes
// and devices are passed over unseen.
//
// The visitor is called as visit(kind, status, literal, resolved): `status`
// is null for a folder (its listing type suffices), `literal` is the item's
// standardised path and `resolved` the same below the resolved root (links
// cannot lie below the root on the way the walk took).
template <typename Visit>
class FolderWalk {
public:
    FolderWalk(const std::string& literalRoot, const std::string& resolvedRoot, Visit& visit)
        : literal_(literalRoot == "/" ? std::string() : literalRoot),
          resolved_(resolvedRoot == "/" ? std::string() : resolvedRoot),
          visit_(visit) {}

    // Walks the open folder `root` and closes it.
    void run(int root) {
        frames_.push_back(Frame{root, literal_.size(), resolved_.size()});
        list(0);
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next < top.subfolders.size()) {
                const std::size_t index = frames_.size() - 1;
                const std::string name = std::move(top.subfolders[top.next++]);
                descend(index, name);
            } else if (!ascend()) {
                break;
            }
        }
        for (const Frame& frame : frames_) {
            if (frame.descriptor >= 0) closeKeepingErrno(frame.descriptor);
        }
    }

private:
    struct Frame {
        int descriptor;
        std::size_t literalLength;
        std::size_t resolvedLength;
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<std::string> subfolders = {};
        std::size_t next = 0;
    };

    // The walk keeps at most this many folder descriptors open; deeper trees
    // close the outermost ones and reach them again through "..".
    static constexpr std::size_t kOpenFolderBudget = 64;

    void placeName(const Frame& frame, const char* name) {
        literal_.resize(frame.literalLength);
        literal_ += '/';
        literal_ += name;
        resolved_.resize(frame.resolvedLength);
        resolved_ += '/';
        resolved_ += name;
    }

    void list(std::size_t index) {
        const int folder = frames_[index].descriptor;
        for (;;) {
            const ssize_t length = ::getdents64(folder, buffer_.data(), buffer_.size());
            if (length == 0) return;
            if (length < 0) {
                if (errno == EINTR) continue;
                return;  // the rest of an unreadable folder is passed over
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                struct stat status;
                ItemKind kind;
                switch (entry->d_type) {
                    case DT_DIR:
                        kind = ItemKind::directory;
                        break;
                    case DT_REG:
                    case DT_LNK:
                    case DT_UNKNOWN:
                        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) continue;
                        if (S_ISREG(status.st_mode)) {
                            kind = ItemKind::regularFile;
                        } else if (S_ISDIR(status.st_mode)) {
                            kind = ItemKind::directory;
                        } else if (S_ISLNK(status.st_mode)) {
                            kind = ItemKind::symbolicLink;
                        } else {
                            continue;
                        }
                        break;
                    default:
                        continue;
                }
                const Frame& frame = frames_[index];
                placeName(frame, name);
                if (kind == ItemKind::directory) {
                    if (visit_(kind, nullptr, literal_, resolved_) == Descent::enter) {
                        frames_[index].subfolders.emplace_back(name);
                    }
                } else {
                    visit_(kind, &status, literal_, resolved_);
                }
            }
        }
    }

    void descend(std::size_t parentIndex, const std::string& name) {
        const int child = openFolderAt(frames_[parentIndex].descriptor, name.c_str());
        if (child < 0) return;  // removed meanwhile, replaced by a link, or not readable
        if (frames_.size() - outermostOpen_ >= kOpenFolderBudget) closeOutermostOpenFolder();
        placeName(frames_[parentIndex], name.c_str());
        frames_.push_back(Frame{child, literal_.size(), resolved_.size()});
        list(frames_.size() - 1);
    }

    void closeOutermostOpenFolder() {
        Frame& frame = frames_[outermostOpen_];
        struct stat status;
        if (::fstat(frame.descriptor, &status) == 0) {
            frame.device = status.st_dev;
            frame.inode = status.st_ino;
        }
        closeKeepingErrno(frame.descriptor);
        frame.descriptor = -1;
        ++outermostOpen_;
    }

    // Leaves the innermost folder. False when its parent had been closed and
    // cannot be reached again as the same folder (the tree was moved or
    // removed meanwhile); the walk then ends with what it saw.
    bool ascend() {
        const int finished = frames_.back().descriptor;
        frames_.pop_back();
        bool reached = true;
        if (!frames_.empty() && frames_.back().descriptor < 0) {
            Frame& parent = frames_.back();
            const int reopened = openFolderAt(finished, "..");
            struct stat status;
            if (reopened >= 0 && ::fstat(reopened, &status) == 0 && status.st_dev == parent.device &&
                status.st_ino == parent.inode) {
                parent.descriptor = reopened;
                --outermostOpen_;
            } else {
                if (reopened >= 0) closeKeepingErrno(reopened);
                reached = false;
            }
        }
        closeKeepingErrno(finished);
        if (!reached) {
            // Every frame still listed had its descriptor closed already.
            frames_.clear();
            return false;
        }
        return true;
    }

    std::string literal_;
    std::string resolved_;
    Visit& visit_;
    std::vector<Frame> frames_;
    // Frames before this index have their descriptors closed; all from it on are open.
    std::size_t outermostOpen_ = 0;
    std::vector<char> buffer_ = std::vector<char>(32 * 1024);
};

template <typename Visit>
void walkFolder(int root, const std::string& literalRoot, const std::string& resolvedRoot, Visit& visit) {
    FolderWalk<Visit>(literalRoot, resolvedRoot, visit).run(root);
}

// The context of a folder that may be deleted from, or nothing.
std::optional<DirectorySafetyContext> deletionContext(const SafetyPolicy& policy, const fs::path& folder) {
    std::optional<DirectorySafetyContext> context = policy.directorySafetyContext(folder);
    if (!context || !policy.isAllowedDirectoryItem(folder, *context)) return std::nullopt;
    return context;
}

FilePreview finished(FilePreview preview, LargestDetails& largest) {
    preview.details = largest.take();
    sortDetails(preview.details);
    preview.truncated = static_cast<std::int64_t>(preview.details.size()) < preview.count;
    return preview;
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
    if (checked) {
        std::optional<DirectorySafetyContext> context = deletionContext(policy, in);
        if (!context) return {};
        literalRoot = std::move(context->literalRoot);
        resolvedRoot = std::move(context->resolvedRoot);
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

    const int root = openFolderAt(AT_FDCWD, literalRoot.c_str());
    if (root < 0) return {};

    FilePreview preview;
    LargestDetails largest;
    auto visit = [&](ItemKind kind, const struct stat* status, const std::string& literal,
                     const std::string& resolved) {
        switch (kind) {
            case ItemKind::symbolicLink:
                return Descent::skip;
            case ItemKind::directory:
                return checked && policy.isProtected(literal, resolved) ? Descent::skip : Descent::enter;
            case ItemKind::regularFile:
                break;
        }
        if (!protectedPaths.empty() && protectedPaths.count(literal) != 0) return Descent::skip;
        if (cutoff && !cutoff->isAfter(status->st_mtim)) return Descent::skip;
        if (checked && policy.isProtected(literal, resolved)) return Descent::skip;
        const std::int64_t bytes = allocatedBytesOf(*status);
        addSaturating(preview.bytes, bytes);
        ++preview.count;
        largest.offer(bytes, literal, status->st_mtim);
        return Descent::skip;
    };
    walkFolder(root, literalRoot, resolvedRoot, visit);
    return finished(std::move(preview), largest);
}

FilePreview previewDeveloperChild(const SafetyPolicy& policy, const fs::path& at) {
    std::optional<DirectorySafetyContext> context = deletionContext(policy, at);
    if (!context) return {};
    const int root = openFolderAt(AT_FDCWD, context->literalRoot.c_str());
    if (root < 0) return {};

    FilePreview preview;
    LargestDetails largest;
    auto visit = [&](ItemKind kind, const struct stat* status, const std::string& literal,
                     const std::string& resolved) {
        switch (kind) {
            case ItemKind::symbolicLink:
                // Removing the folder unlinks the link: one item, no bytes, no detail.
                ++preview.count;
                return Descent::skip;
            case ItemKind::directory:
                return policy.isProtected(literal, resolved) ? Descent::skip : Descent::enter;
            case ItemKind::regularFile:
                break;
        }
        if (policy.isProtected(literal, resolved)) return Descent::skip;
        const std::int64_t bytes = allocatedBytesOf(*status);
        addSaturating(preview.bytes, bytes);
        ++preview.count;
        largest.offer(bytes, literal, status->st_mtim);
        return Descent::skip;
    };
    walkFolder(root, context->literalRoot, context->resolvedRoot, visit);
    return finished(std::move(preview), largest);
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
    std::stable_sort(details.begin(), details.end(), [&](const MaintenanceDetail& left, const MaintenanceDetail& right) {
        if (left.bytes != right.bytes) return left.bytes > right.bytes;
        if (!collator) return left.path < right.path;
        UErrorCode status = U_ZERO_ERROR;
        return collator->compareUTF8(icu::StringPiece(left.path), icu::StringPiece(right.path), status) == UCOL_LESS;
    });
}

}  // namespace dustlark::CleanupPlanning
