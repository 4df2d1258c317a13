// A folder tree below the home folder that is walked and emptied only through
// folder descriptors, so that no symbolic link is ever followed and nothing
// mounted inside the tree is touched.
//
// The root is opened one component at a time from the home folder with
// O_NOFOLLOW | O_DIRECTORY. The walk opens every folder below it relative to
// its parent's descriptor, never through a link and never onto another mount,
// and goes on only when what it opened is the folder it listed (device and
// inode). Changes are made while the walk stands in the folder that holds the
// changed entry, as the folder lists it: each one unlinks a name inside that
// open folder, right after the entry's status was read and judged. A symbolic
// link swapped in after a check therefore cannot redirect a removal to
// anything outside the tree, however deep the tree is.
//
// A walk costs time in proportion to the number of entries and keeps a
// bounded number of descriptors open: below a certain depth it closes the
// outermost folders on its way and reaches them again through "..", checking
// device and inode (FolderFrameStack). When such a folder cannot be reached
// again (it cannot be opened, or the folder below it was moved out of it),
// the walk reports it and ends there.
//
// An open folder stays open when it is renamed, so every folder on the walk's
// way, from the home folder down, is watched for being moved (inotify, added
// through /proc/self/fd): the folders from the home folder to the root each
// for itself, a folder below the root through the folder that holds it, which
// reports a name moving out of it. Before each change the walk takes in what was
// reported: a change inside a folder that has moved since it was entered is
// not made, and the walk leaves that folder at once, with nothing more
// changed in or below it. Where folders cannot be watched (no /proc, no
// inotify), nothing is changed; where what was reported cannot all be taken
// in (more than the watch could hold), the walk ends.
#pragma once

#include "core/platform/folder_frame_stack.h"
#include "core/platform/folder_items.h"
#include "core/platform/mount_snapshot.h"
#include "core/platform/unique_file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dustlark {

// One entry met while walking, read without following it. Handed to the
// walk's handlers, and valid only during that call.
struct TreeItem {
    // The entry's path below each of the walk's root texts, in their order.
    const std::vector<std::string>& paths;
    ItemKind kind;
    FileIdentity identity;
    // Allocated bytes (st_blocks × 512).
    std::int64_t allocatedBytes;
    timespec modifiedAt;
    // Something is mounted at the entry (another file system, or a bind
    // mount): the walk neither enters nor changes it. What it can tell was
    // mounted since it began is not visited but reported (`failed`).
    bool isMountPoint;
};

// The result of one change made through the tree.
struct TreeChange {
    enum class Status {
        done,
        // The entry, or a folder on its way, is no longer the one that was
        // walked (a symbolic link or another item took its place): untouched.
        changed,
        // A folder on the entry's way has moved since the walk entered it:
        // untouched, and the walk leaves the moved folder.
        moved,
        failed,  // `error` holds the error number
    };
    Status status;
    int error = 0;
};

enum class FolderListing { empty, notEmpty, failed };

// Why a walk could not start.
struct WalkError {
    // The error number.
    int number = 0;
    // Whether it was the watch for moves that failed, rather than opening or
    // listing the root: ENOSPC when the user's inotify watches are all in use,
    // EMFILE when their inotify instances are, ENOTSUP without /proc.
    bool watching = false;
};

class AnchoredTree {
public:
    // Opens `root`, which must lie inside `home` (or be it), without following
    // a link in the home folder's last component or anywhere below it. Absent
    // when it cannot be opened; `error` then holds the error number (ELOOP or
    // ENOTDIR when a symbolic link lies on the way).
    static std::optional<AnchoredTree> open(const std::filesystem::path& home, const std::filesystem::path& root,
                                            int& error);

    AnchoredTree(AnchoredTree&& other) noexcept;
    AnchoredTree& operator=(AnchoredTree&&) = delete;
    AnchoredTree(const AnchoredTree&) = delete;
    AnchoredTree& operator=(const AnchoredTree&) = delete;
    ~AnchoredTree();

    struct WalkHandlers {
        // Called for every entry of a folder, in listing order, while the walk
        // stands in that folder. The folders among them are entered afterwards
        // unless this answers skip; links and mount points are never entered.
        std::function<Descent(const TreeItem&)> visit;
        // Called for an entered folder once everything below it was walked,
        // while the walk stands in its parent again.
        std::function<void(const TreeItem&)> leave;
        // An entry whose own status cannot be read; its path below the first
        // root text.
        std::function<void(const std::string& location)> unreadable;
        // A folder below the root that cannot be opened, read to its end or
        // watched for moves, and is not walked; or one on the way back up that
        // cannot be opened again, where the walk ends. `error` EXDEV: something
        // was mounted on it (or on a file, which is then not visited) since the
        // walk began; ENOSPC: the user's inotify watches are all in use;
        // ENOTSUP: there is no /proc to watch it by.
        std::function<void(const std::string& location, int error)> failed;
        // A folder on the walk's way (the root included) that moved while the
        // walk was in it; its path below the first root text, as listed.
        std::function<void(const std::string& location)> moved;
        // The moves on the walk's way could not all be taken in (more were
        // reported than the watch holds), so none can be ruled out: nothing
        // more is changed and the walk ends. The root's path.
        std::function<void(const std::string& location)> untracked;
    };
    // Walks the tree depth first. `rootTexts` are spellings of the root (at
    // least one) whose extension by each entry's relative path the handlers
    // see. False when the root itself cannot be listed to its end or its
    // folders cannot be watched for moves (`error` tells why); the entries of
    // the root listed before a read of it failed were visited (and perhaps
    // changed), nothing else.
    bool walk(std::vector<std::string> rootTexts, const WalkHandlers& handlers, WalkError& error);
    // The same, telling only the error number.
    bool walk(std::vector<std::string> rootTexts, const WalkHandlers& handlers, int& error);

    // While `visit` is called for an entry that is not a folder: unlinks it (a
    // link itself, never its target) unless a folder on its way has moved; a
    // folder that took its name is left.
    TreeChange removeVisitedEntry();
    // While `leave` is called: removes the folder being left, which must be
    // empty, when its name still holds it.
    TreeChange removeLeftFolder();
    // While `leave` is called: lists the folder being left.
    FolderListing listLeftFolder(int& error);
    // Removes the root folder itself, which must be empty, once the way to it
    // from the home folder is checked again.
    TreeChange removeRoot();

private:
    struct AnchorFolder {
        std::string name;
        FileIdentity identity;
        UniqueFileDescriptor descriptor;
    };
    // A folder that the walk lists, to enter later.
    struct Entry {
        std::string name;
        FileIdentity identity;
        std::int64_t allocatedBytes = 0;
        timespec modifiedAt{};
    };
    // One folder on the walk's way down: besides what every frame holds, its
    // name in its parent (none for the root), what its listing told of it,
    // and the subfolders still to enter.
    struct Frame : FolderFrame {
        std::string name;
        std::int64_t allocatedBytes = 0;
        timespec modifiedAt{};
        std::vector<Entry> subfolders = {};
        std::size_t next = 0;
        // The frame's watch for moves, its own and its subfolders' (-1 until
        // the walk enters one of them); the root frame's is the anchor's.
        int watch = -1;
    };
    // The entry a change may act on at this moment: a name in an open folder.
    struct Changeable {
        int folder = -1;
        const char* name = nullptr;
        FileIdentity identity;
        bool isFolder = false;
        int folderItself = -1;  // the folder being left, open
    };

    AnchoredTree() = default;
    bool verifyAnchor(TreeChange& change) const;

    // Starts watching the anchor's folders for moves; false with `error` set
    // when they cannot be watched.
    bool watchAnchor(WalkError& error);
    // Watches the open folder `descriptor` for `events`; -1 with errno set
    // when it cannot.
    int watchFolder(int descriptor, std::uint32_t events) const;
    // Takes in the moves reported so far; false when a folder on the walk's
    // way has moved (`movedFrame_` then tells the shallowest) or the moves
    // could not all be taken in (`movedFrame_` 0, `lostTrack_` set).
    bool stillInPlace();
    // Leaves the moved frame and everything below it, reporting it; false
    // when the walk must end.
    bool leaveMovedFrame(const WalkHandlers& handlers);
    void popFrame();

    // Lists the top frame's folder and visits its entries. False when it
    // cannot be read; `error` holds the error number.
    bool listTop(const WalkHandlers& handlers, int& error);
    // Enters the top frame's next subfolder.
    void descend(const WalkHandlers& handlers);
    // Leaves the top frame for its parent and calls `leave`; false when the
    // parent cannot be reached again (reported) and the walk must end.
    bool ascend(const WalkHandlers& handlers);
    void closeFrames();
    void placeName(std::size_t relativeLength, std::string_view name);
    // Places the path of the frame at `level` (0: the root).
    void placeFrame(std::size_t level);

    std::filesystem::path home_;
    // From the home folder (index 0) down to the root (the last), all open.
    std::vector<AnchorFolder> anchor_;

    std::vector<std::string> paths_;
    std::vector<std::size_t> rootLengths_;
    // What a removal cannot open is a failure it reports before it goes on
    // with the next folder; once a wait for a descriptor has run out, the
    // rest of the tree is not waited for again.
    FolderFrameStack<Frame> frames_{WhenOutOfDescriptors::waitOnceThenFail};
    Changeable changeable_;
    std::vector<char> buffer_;
    // The inotify instance watching the walk's way for moves, its watches of
    // the anchor's folders, and the shallowest frame found moved.
    UniqueFileDescriptor moveWatch_;
    std::vector<int> anchorWatches_;
    std::optional<std::size_t> movedFrame_;
    bool lostTrack_ = false;
    // Whether `leave` removed the folder being left.
    bool leftFolderRemoved_ = false;
    // The mounts there were as the walk began: what is mounted inside the
    // tree since then is told apart from what was there before.
    MountSnapshot mountsAtStart_;
};

// For tests: `hook` runs after every change made through any tree, on the
// thread that made it, so that a test can change the tree between two
// removals. An empty function removes it.
void setTreeChangeHook(std::function<void()> hook);

}  // namespace dustlark
