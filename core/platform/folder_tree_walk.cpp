/*
 * Moves a depth-first walk up and down a stack of frames. Listing a folder fills its frame's
 * subfolders; descend takes the next of them and pushes a frame, and once none are left ascend
 * pops back to the parent. outermostOpen_ splits the stack into closed frames below it and open
 * ones from it on, so closing a frame raises it by one and reopening a frame lowers it by one.
 */
#include "core/platform/folder_tree_walk.h"

#include "core/platform/mount_boundary.h"

#include <unistd.h>

#include <utility>

namespace dustlark {

namespace {

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The walk keeps at most this many folder descriptors open; deeper trees
// close the outermost ones and reach them again through "..".
constexpr std::size_t openFolderBudget = 64;

void closeKeepingErrno(int descriptor) {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

}  // namespace

int openFolderAt(int parent, const char* name) {
    int descriptor;
    do {
        descriptor = ::openat(parent, name, folderOpenFlags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

FolderTreeWalk::FolderTreeWalk(Links links, std::vector<std::string> rootTexts, Mounts mounts)
    : links_(links), mounts_(mounts), paths_(std::move(rootTexts)) {
    for (std::string& path : paths_) {
        // With "/" emptied its root length is 0, and an item "etc" reads "/etc" rather than
        // "//etc".
        if (path == "/") path.clear();
        rootLengths_.push_back(path.size());
    }
}

FolderTreeWalk::~FolderTreeWalk() { closeAll(); }

bool FolderTreeWalk::readStatus(int folder, const char* name, struct stat& status) const {
    if (mounts_ == Mounts::crossed) return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0;
    bool isMountPoint = false;
    return readEntryStatus(folder, name, status, isMountPoint) && !isMountPoint;
}

void FolderTreeWalk::start(int root) { frames_.push_back(Frame{root, 0}); }

bool FolderTreeWalk::descend() {
    Frame& parent = frames_.back();
    // next moves on before the open is tried, so a subfolder that cannot be opened is passed over,
    // not retried.
    const std::string name = std::move(parent.subfolders[parent.next++]);
    const int child = mounts_ == Mounts::crossed ? openFolderAt(parent.descriptor, name.c_str())
                                                 : openFolderOnSameMount(parent.descriptor, name.c_str());
    if (child < 0) return false;
    // The 1 is for the slash: "logs" below the root gives 0 + 1 + 4 = 5.
    const std::size_t relativeLength = parent.relativeLength + 1 + name.size();
    // Listing the parent left its last item's name in the paths. The child's own path must stand
    // there before its items are listed, as placeName cuts back to the folder's length and
    // appends.
    placeName(parent.relativeLength, name.c_str());
    // Must come before the push: with frames 0 to 63 open, frame 0 closes and the new frame makes
    // 64 again.
    if (frames_.size() - outermostOpen_ >= openFolderBudget) closeOutermostOpenFolder();
    frames_.push_back(Frame{child, relativeLength});
    return true;
}

void FolderTreeWalk::closeOutermostOpenFolder() {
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

// The finished folder's descriptor stays open until its parent is reached, because ".." is
// resolved from it. A parent still open needs no reopening.
bool FolderTreeWalk::ascend() {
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

void FolderTreeWalk::closeAll() {
    for (const Frame& frame : frames_) {
        if (frame.descriptor >= 0) closeKeepingErrno(frame.descriptor);
    }
    frames_.clear();
    outermostOpen_ = 0;
}

}  // namespace dustlark
