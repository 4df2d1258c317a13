#include "core/cleanup/anchored_tree.h"

#include "core/paths/path_forms.h"
#include "core/platform/folder_listing.h"
#include "core/platform/mount_boundary.h"
#include "core/records/byte_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

std::function<void()>& changeHook() {
    static std::function<void()> hook;
    return hook;
}

void runChangeHook() {
    if (const std::function<void()>& hook = changeHook()) hook();
}

}  // namespace

std::optional<AnchoredTree> AnchoredTree::open(const fs::path& home, const fs::path& root, int& error) {
    const fs::path standardHome = standardized(home);
    const fs::path standardRoot = standardized(root);
    auto homePart = standardHome.begin();
    auto rootPart = standardRoot.begin();
    for (; homePart != standardHome.end(); ++homePart, ++rootPart) {
        if (rootPart == standardRoot.end() || *rootPart != *homePart) {
            error = EXDEV;
            return std::nullopt;
        }
    }

    AnchoredTree tree;
    tree.home_ = standardHome;
    // The home folder, then each of the root's components below it.
    const auto anchorFolder = [&tree](int parent, const char* location, std::string name) {
        UniqueFileDescriptor descriptor(openFolderAt(parent, location));
        if (!descriptor.isOpen()) return false;
        struct stat status {};
        ::fstat(descriptor.get(), &status);
        tree.anchor_.push_back({std::move(name), identityOf(status), std::move(descriptor)});
        return true;
    };
    bool opened = anchorFolder(AT_FDCWD, standardHome.c_str(), standardHome.native());
    for (; opened && rootPart != standardRoot.end(); ++rootPart) {
        opened = anchorFolder(tree.anchor_.back().descriptor.get(), rootPart->c_str(), rootPart->native());
    }
    if (!opened) {
        error = errno;
        return std::nullopt;
    }
    return tree;
}

AnchoredTree::AnchoredTree(AnchoredTree&& other) noexcept
    : home_(std::move(other.home_)), anchor_(std::move(other.anchor_)) {}

AnchoredTree::~AnchoredTree() { closeFrames(); }

void AnchoredTree::closeFrames() {
    frames_.clear();
    // Closing the instance ends all its watches.
    moveWatch_.reset();
    anchorWatches_.clear();
}

int AnchoredTree::watchFolder(int descriptor, std::uint32_t events) const {
    char location[32];
    std::snprintf(location, sizeof location, "/proc/self/fd/%d", descriptor);
    const int watch = ::inotify_add_watch(moveWatch_.get(), location, events | IN_ONLYDIR);
    // Without /proc the folder cannot be named to inotify.
    if (watch < 0 && errno == ENOENT) errno = ENOTSUP;
    return watch;
}

bool AnchoredTree::watchAnchor(WalkError& error) {
    moveWatch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!moveWatch_.isOpen()) {
        error = {errno, true};
        // A process out of descriptors gets EMFILE too: only while it can
        // still open one is it the user's inotify instances that ran out.
        if (error.number == EMFILE) {
            const UniqueFileDescriptor spare(::fcntl(anchor_.front().descriptor.get(), F_DUPFD_CLOEXEC, 0));
            error.watching = spare.isOpen();
        }
        return false;
    }
    for (const AnchorFolder& folder : anchor_) {
        // The root also reports its subfolders moving.
        const bool isRoot = &folder == &anchor_.back();
        const int watch = watchFolder(folder.descriptor.get(), isRoot ? IN_MOVE_SELF | IN_MOVED_FROM : IN_MOVE_SELF);
        if (watch < 0) {
            error = {errno, true};
            return false;
        }
        anchorWatches_.push_back(watch);
    }
    return true;
}

bool AnchoredTree::stillInPlace() {
    // What is not reported, or cannot be read, cannot be trusted to stand.
    const auto loseTrack = [this] {
        movedFrame_ = 0;
        lostTrack_ = true;
    };
    if (!moveWatch_.isOpen()) loseTrack();
    alignas(inotify_event) char events[4096];
    while (!movedFrame_) {
        const ssize_t length = ::read(moveWatch_.get(), events, sizeof events);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) break;
        if (length <= 0) {
            loseTrack();
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            std::optional<std::size_t> level;
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                // More was reported than the watch could hold.
                loseTrack();
            } else if ((event->mask & IN_MOVE_SELF) != 0) {
                if (std::find(anchorWatches_.begin(), anchorWatches_.end(), event->wd) != anchorWatches_.end()) {
                    level = 0;
                } else {
                    for (std::size_t index = 1; index < frames_.size(); ++index) {
                        if (frames_[index].watch == event->wd) level = index;
                    }
                }
            } else if ((event->mask & IN_MOVED_FROM) != 0 && event->len > 0) {
                // A name moved out of a folder on the way: the walk's next
                // folder down when it bears that name.
                for (std::size_t index = 0; index + 1 < frames_.size(); ++index) {
                    const int watch = index == 0 ? anchorWatches_.back() : frames_[index].watch;
                    if (watch == event->wd && frames_[index + 1].name == event->name) level = index + 1;
                }
            }
            // A folder the walk has left may move freely.
            if (level && (!movedFrame_ || *level < *movedFrame_)) movedFrame_ = level;
        }
    }
    return !movedFrame_;
}

void AnchoredTree::popFrame() {
    const Frame frame = frames_.dropTop();
    if (frame.watch >= 0) ::inotify_rm_watch(moveWatch_.get(), frame.watch);
}

bool AnchoredTree::leaveMovedFrame(const WalkHandlers& handlers) {
    const std::size_t level = std::min(*movedFrame_, frames_.empty() ? 0 : frames_.size() - 1);
    movedFrame_.reset();
    placeFrame(level);
    if (lostTrack_) {
        handlers.untracked(paths_.front());
        return false;
    }
    handlers.moved(paths_.front());
    if (level == 0) return false;
    while (frames_.size() > level) popFrame();
    // A parent whose descriptor was closed cannot be reached again from a
    // folder that has moved.
    if (!frames_.top().descriptor.isOpen()) {
        frames_.clear();
        return false;
    }
    return true;
}

void AnchoredTree::placeFrame(std::size_t level) {
    if (level == 0) {
        for (std::size_t index = 0; index < paths_.size(); ++index) paths_[index].resize(rootLengths_[index]);
    } else {
        placeName(frames_[level - 1].relativeLength, frames_[level].name);
    }
}

void AnchoredTree::placeName(std::size_t relativeLength, std::string_view name) {
    for (std::size_t index = 0; index < paths_.size(); ++index) {
        std::string& path = paths_[index];
        path.resize(rootLengths_[index] + relativeLength);
        path += '/';
        path += name;
    }
}

bool AnchoredTree::walk(std::vector<std::string> rootTexts, const WalkHandlers& handlers, int& error) {
    WalkError walkError;
    const bool walked = walk(std::move(rootTexts), handlers, walkError);
    error = walkError.number;
    return walked;
}

bool AnchoredTree::walk(std::vector<std::string> rootTexts, const WalkHandlers& handlers, WalkError& error) {
    closeFrames();
    paths_ = std::move(rootTexts);
    rootLengths_.clear();
    for (std::string& path : paths_) {
        if (path == "/") path.clear();
        rootLengths_.push_back(path.size());
    }
    buffer_.resize(64 * 1024);
    movedFrame_.reset();
    lostTrack_ = false;
    DescriptorBudget::ofProcess().refresh();

    // The way to the root is watched before it is checked, so that a move
    // after the check is seen.
    if (!watchAnchor(error)) {
        closeFrames();
        return false;
    }
    TreeChange check{TreeChange::Status::done};
    if (!verifyAnchor(check)) {
        closeFrames();
        if (check.status == TreeChange::Status::failed) {
            error = {check.error};
            return false;
        }
        handlers.moved(paths_.front());
        return true;
    }
    // A fresh open of the root, so that its read position is our own.
    BudgetedDescriptor root = frames_.open(anchor_.back().descriptor.get(), ".", openFolderAt);
    if (!root.isOpen()) {
        error = {errno};
        closeFrames();
        return false;
    }
    Frame rootFrame;
    rootFrame.descriptor = std::move(root);
    rootFrame.identity = anchor_.back().identity;
    frames_.push(std::move(rootFrame));
    mountsAtStart_ = MountSnapshot::take();
    if (!listTop(handlers, error.number)) {
        closeFrames();
        return false;
    }
    while (!frames_.empty()) {
        if (movedFrame_ && !leaveMovedFrame(handlers)) break;
        if (frames_.top().next < frames_.top().subfolders.size()) {
            descend(handlers);
        } else if (frames_.size() == 1 || !ascend(handlers)) {
            break;
        }
    }
    if (movedFrame_) leaveMovedFrame(handlers);
    closeFrames();
    return true;
}

bool AnchoredTree::listTop(const WalkHandlers& handlers, int& error) {
    const std::size_t index = frames_.size() - 1;
    const int folder = frames_[index].descriptor.get();
    const std::size_t relativeLength = frames_[index].relativeLength;
    // The folder is listed a read at a time, and each entry judged and
    // changed as it comes, in the order the folder lists them. What could be
    // read of a folder below the root is walked; the rest of it is a failure.
    int readError = 0;
    if (::lseek(folder, 0, SEEK_SET) < 0) readError = errno;
    while (readError == 0) {
        const std::optional<ListingRead> read = readListing(folder, buffer_);
        if (!read) {
            readError = errno;
            break;
        }
        if (read->length() == 0) break;
        for (const ListedEntry listed : *read) {
            const char* name = listed.name;
            placeName(relativeLength, name);
            struct stat status {};
            bool isMountPoint = false;
            if (!readEntryStatus(folder, name, status, isMountPoint)) {
                handlers.unreadable(paths_.front());
                continue;
            }
            // Something mounted here since the walk began covers what stood
            // here before: it is left in place, and said so.
            if (isMountPoint && mountsAtStart_.mountedSince(folder, name)) {
                handlers.failed(paths_.front(), EXDEV);
                continue;
            }
            const ItemKind kind = itemKindOf(status);
            const FileIdentity identity = identityOf(status);
            const std::int64_t bytes = allocatedBytes(status.st_blocks);
            // Nothing mounted inside the tree is ever changed.
            if (!isMountPoint) changeable_ = Changeable{folder, name, identity, kind == ItemKind::directory};
            const Descent descent =
                handlers.visit(TreeItem{paths_, kind, identity, bytes, status.st_mtim, isMountPoint});
            changeable_ = {};
            // Nothing more is listed in a folder that has moved.
            if (movedFrame_) return true;
            if (kind == ItemKind::directory && !isMountPoint && descent == Descent::enter) {
                frames_[index].subfolders.push_back(Entry{name, identity, bytes, status.st_mtim});
            }
        }
    }
    if (readError != 0) {
        if (index == 0) {
            error = readError;
            return false;
        }
        placeName(frames_[index - 1].relativeLength, frames_[index].name);
        handlers.failed(paths_.front(), readError);
    }
    return true;
}

void AnchoredTree::descend(const WalkHandlers& handlers) {
    const std::size_t parentLevel = frames_.size() - 1;
    Frame& parent = frames_.top();
    Entry entry = std::move(parent.subfolders[parent.next++]);
    const std::size_t relativeLength = parent.relativeLength + 1 + entry.name.size();
    // The paths of the folder's entries continue the folder's own.
    placeName(parent.relativeLength, entry.name);
    // A folder's move is reported by the folder that holds it: the root's
    // watch reports its own, and a folder is watched once the walk enters a
    // subfolder of it.
    const bool parentWatched = parentLevel == 0 || parent.watch >= 0;
    if (!parentWatched) {
        parent.watch = watchFolder(parent.descriptor.get(), IN_MOVE_SELF | IN_MOVED_FROM);
        if (parent.watch < 0) {
            // A folder whose moves cannot be seen is left untouched.
            handlers.failed(paths_.front(), errno);
            return;
        }
    }
    BudgetedDescriptor child = frames_.open(parent.descriptor.get(), entry.name.c_str(), openFolderOnSameMount);
    if (!child.isOpen()) {
        handlers.failed(paths_.front(), errno);
        return;
    }
    struct stat status {};
    if (::fstat(child.get(), &status) != 0 || identityOf(status) != entry.identity) {
        // Another folder took the listed one's place: it was never judged.
        return;
    }
    // Watched from here on; a folder opened before its parent was watched
    // must still stand where it was listed. (Opening never closes the parent.)
    if (!parentWatched &&
        (::fstatat(frames_[parentLevel].descriptor.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
         identityOf(status) != entry.identity)) {
        return;
    }
    Frame frame;
    frame.descriptor = std::move(child);
    frame.identity = entry.identity;
    frame.relativeLength = relativeLength;
    frame.name = std::move(entry.name);
    frame.allocatedBytes = entry.allocatedBytes;
    frame.modifiedAt = entry.modifiedAt;
    frames_.push(std::move(frame));
    int unused = 0;
    listTop(handlers, unused);
}

bool AnchoredTree::ascend(const WalkHandlers& handlers) {
    // A folder that moved is left by the walk loop, without `leave`.
    if (!stillInPlace()) return true;
    int error = 0;
    const std::optional<Frame> child = frames_.leaveTop(error);
    if (!child) {
        // The walk cannot get back to the parent: the folder it leaves has
        // moved out of it, or the parent cannot be opened again. What is left
        // of the parent and of the folders above it stays as it is.
        if (error == 0) {
            placeFrame(frames_.size() - 1);
            handlers.moved(paths_.front());
        } else {
            placeFrame(frames_.size() - 2);
            handlers.failed(paths_.front(), error);
        }
        return false;
    }
    const Frame& parent = frames_.top();
    placeName(parent.relativeLength, child->name);
    changeable_ =
        Changeable{parent.descriptor.get(), child->name.c_str(), child->identity, true, child->descriptor.get()};
    leftFolderRemoved_ = false;
    handlers.leave(
        TreeItem{paths_, ItemKind::directory, child->identity, child->allocatedBytes, child->modifiedAt, false});
    changeable_ = {};
    // A removed folder's watch ends with it; removing it first would only
    // cost time.
    if (child->watch >= 0 && !leftFolderRemoved_) ::inotify_rm_watch(moveWatch_.get(), child->watch);
    return true;
}

TreeChange AnchoredTree::removeVisitedEntry() {
    if (changeable_.name == nullptr || changeable_.isFolder) return {TreeChange::Status::changed};
    // The entry's status was read just before it was judged; unlinking a
    // name never removes a folder, and a link swapped in is removed itself.
    if (!stillInPlace()) return {TreeChange::Status::moved};
    if (::unlinkat(changeable_.folder, changeable_.name, 0) != 0) {
        // A folder took the file's place meanwhile: it was never judged.
        if (errno == EISDIR) return {TreeChange::Status::changed};
        return {TreeChange::Status::failed, errno};
    }
    runChangeHook();
    return {TreeChange::Status::done};
}

TreeChange AnchoredTree::removeLeftFolder() {
    if (changeable_.name == nullptr || changeable_.folderItself < 0) return {TreeChange::Status::changed};
    struct stat status {};
    const char* name = changeable_.name;
    if (::fstatat(changeable_.folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {TreeChange::Status::failed, errno};
    }
    if (!S_ISDIR(status.st_mode) || identityOf(status) != changeable_.identity) return {TreeChange::Status::changed};
    if (!stillInPlace()) return {TreeChange::Status::moved};
    if (::unlinkat(changeable_.folder, name, AT_REMOVEDIR) != 0) return {TreeChange::Status::failed, errno};
    leftFolderRemoved_ = true;
    runChangeHook();
    return {TreeChange::Status::done};
}

FolderListing AnchoredTree::listLeftFolder(int& error) {
    if (changeable_.folderItself < 0) {
        error = EINVAL;
        return FolderListing::failed;
    }
    if (::lseek(changeable_.folderItself, 0, SEEK_SET) < 0) {
        error = errno;
        return FolderListing::failed;
    }
    for (;;) {
        const std::optional<ListingRead> read = readListing(changeable_.folderItself, buffer_);
        if (!read) {
            error = errno;
            return FolderListing::failed;
        }
        if (read->length() == 0) return FolderListing::empty;
        if (read->begin() != read->end()) return FolderListing::notEmpty;
    }
}

bool AnchoredTree::verifyAnchor(TreeChange& change) const {
    struct stat status {};
    if (::lstat(home_.c_str(), &status) != 0) {
        change = {TreeChange::Status::failed, errno};
        return false;
    }
    if (!S_ISDIR(status.st_mode) || identityOf(status) != anchor_[0].identity) {
        change = {TreeChange::Status::changed};
        return false;
    }
    for (std::size_t index = 1; index < anchor_.size(); ++index) {
        if (::fstatat(anchor_[index - 1].descriptor.get(), anchor_[index].name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
            0) {
            change = {TreeChange::Status::failed, errno};
            return false;
        }
        if (!S_ISDIR(status.st_mode) || identityOf(status) != anchor_[index].identity) {
            change = {TreeChange::Status::changed};
            return false;
        }
    }
    return true;
}

TreeChange AnchoredTree::removeRoot() {
    // The home folder itself is never removed through a tree.
    if (anchor_.size() < 2) return {TreeChange::Status::failed, EBUSY};
    TreeChange change{TreeChange::Status::done};
    if (!verifyAnchor(change)) return change;
    const AnchorFolder& root = anchor_.back();
    if (::unlinkat(anchor_[anchor_.size() - 2].descriptor.get(), root.name.c_str(), AT_REMOVEDIR) != 0) {
        return {TreeChange::Status::failed, errno};
    }
    return change;
}

void setTreeChangeHook(std::function<void()> hook) { changeHook() = std::move(hook); }

}  // namespace dustlark
