// The folders of a depth-first walk, one frame each, from the folder the walk
// started in down to the one it stands in. Every folder is opened relative to
// its parent's descriptor, so the walk never leaves the tree through a name
// that changed above it.
//
// At most 64 frames hold their descriptor open, and together with every
// other walk of the process no more than the descriptor budget allows (but
// for an instant while climbing back): going deeper closes the outermost open
// frames first. On the way back up, a closed frame is reached again through
// ".." of the folder below it, and only when what ".." leads to is the folder
// that was left (device and inode); otherwise the tree has moved meanwhile
// and the walk cannot go on.
#pragma once

#include "core/platform/descriptor_budget.h"
#include "core/platform/folder_items.h"
#include "core/platform/folder_listing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace dustlark {

// What a walk does when it is short of a descriptor and none of its frames
// can be closed, for want of a share of the budget or because the process
// itself has none left (EMFILE, ENFILE).
enum class WhenOutOfDescriptors {
    // Each open waits, as DescriptorBudget::longestWait allows; a walk that
    // ends at the first open that finds none needs no more.
    wait,
    // Opens wait as with `wait` until one such wait has run out; from then on
    // an open that cannot have a descriptor straight away fails without
    // waiting, so that a walk that goes on past the folders it cannot open
    // waits that long once in all, not once for every folder.
    waitOnceThenFail,
};

// What every frame holds; a walk's frames add what it keeps per folder.
struct FolderFrame {
    // Closed while the walk is deep below the folder.
    BudgetedDescriptor descriptor;
    // Which folder it is: read again as the descriptor closes, and checked
    // when the walk reaches the folder again.
    FileIdentity identity;
    // The length of the folder's path below the walk's root.
    std::size_t relativeLength = 0;
};

template <typename Frame>
class FolderFrameStack {
    static_assert(std::is_base_of_v<FolderFrame, Frame>);

public:
    // How many frames hold their descriptor open at most.
    static constexpr std::size_t mostOpen = 64;

    explicit FolderFrameStack(WhenOutOfDescriptors whenOut = WhenOutOfDescriptors::wait) : whenOut_(whenOut) {}

    bool empty() const { return frames_.empty(); }
    std::size_t size() const { return frames_.size(); }
    Frame& top() { return frames_.back(); }
    const Frame& top() const { return frames_.back(); }
    Frame& operator[](std::size_t level) { return frames_[level]; }
    const Frame& operator[](std::size_t level) const { return frames_[level]; }
    // Frames before this level have their descriptors closed; all from it on
    // are open.
    std::size_t outermostOpen() const { return outermostOpen_; }

    // Opens the folder `name` below the open folder `parent` with `openFolder`
    // (openFolderAt, openFolderOnSameMount, …), taking a share of the
    // process's descriptor budget for it. Short of one, the outermost open
    // frame is closed (never `parent`'s) or the call waits for a share. A
    // process out of descriptors (EMFILE, ENFILE) closes the outermost open
    // frame too; with none to close, it is waited out. Waits end as
    // DescriptorBudget::longestWait tells, with EMFILE (or the kernel's
    // ENFILE); a stack told `waitOnceThenFail` stops waiting after the first.
    // Not open, with errno set, when the folder cannot be opened.
    template <typename OpenFolder>
    BudgetedDescriptor open(int parent, const char* name, OpenFolder openFolder) {
        return openCounted(parent, name, openFolder, DescriptorBudget::ofProcess().tryTake());
    }

    // Enters a folder opened below the top frame (or the walk's first
    // folder), closing the outermost open frame first when `mostOpen` are.
    void push(Frame frame) {
        if (frames_.size() - outermostOpen_ >= mostOpen) closeOutermost(Share::givenBack);
        frames_.push_back(std::move(frame));
    }

    // Leaves the top frame for its parent and hands it back, its descriptor
    // still open. A parent whose descriptor was closed is opened again
    // through "..". When it cannot be, `error` holds the error number; when
    // ".." leads to another folder than the parent, `error` is 0: the top
    // frame's folder has moved out of it. Either way nothing is handed back,
    // the frames stay as they were, and the walk cannot climb back.
    std::optional<Frame> leaveTop(int& error) {
        Frame left = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty() || frames_.back().descriptor.isOpen()) return left;
        // Every frame still held is closed: the walk holds only `left`. The
        // parent takes the share `left` gives back as it goes, without waiting
        // for the budget, so a walk can always climb back and free its shares.
        Frame& parent = frames_.back();
        DescriptorBudget::ofProcess().takeAnyway();
        BudgetedDescriptor reopened = openCounted(left.descriptor.get(), "..", openFolderAt, true);
        struct stat status {};
        error = !reopened.isOpen() || ::fstat(reopened.get(), &status) != 0 ? errno : 0;
        if (error != 0 || identityOf(status) != parent.identity) {
            frames_.push_back(std::move(left));
            return std::nullopt;
        }
        parent.descriptor = std::move(reopened);
        --outermostOpen_;
        return left;
    }
    // The same, for a walk that needs no reason.
    std::optional<Frame> leaveTop() {
        int error = 0;
        return leaveTop(error);
    }

    // Drops the top frame without going back to its parent, for a walk that
    // abandons it.
    Frame dropTop() {
        Frame dropped = std::move(frames_.back());
        frames_.pop_back();
        outermostOpen_ = std::min(outermostOpen_, frames_.size());
        return dropped;
    }

    void clear() {
        frames_.clear();
        outermostOpen_ = 0;
    }

private:
    // Opens as `open` does, with a share already taken when `held`.
    template <typename OpenFolder>
    BudgetedDescriptor openCounted(int parent, const char* name, OpenFolder openFolder, bool held) {
        using Clock = DescriptorBudget::Clock;
        DescriptorBudget& budget = DescriptorBudget::ofProcess();
        const Clock::time_point giveUpAt = Clock::now() + DescriptorBudget::longestWait;
        for (auto pause = std::chrono::microseconds(100);;) {
            if (!held) {
                if (canCloseOutermost(parent)) {
                    closeOutermost(Share::kept);
                } else if (!(mayWait() ? budget.take() : budget.tryTake())) {
                    waitRanOut_ = true;
                    errno = EMFILE;
                    return {};
                }
                held = true;
            }
            const int descriptor = openFolder(parent, name);
            if (descriptor >= 0) return BudgetedDescriptor(descriptor);
            const bool outOfDescriptors = errno == EMFILE || errno == ENFILE;
            const bool waitedEnough = !mayWait() || Clock::now() >= giveUpAt;
            if (!outOfDescriptors || (!canCloseOutermost(parent) && waitedEnough)) {
                const int error = errno;
                if (outOfDescriptors) waitRanOut_ = true;
                budget.give();
                errno = error;
                return {};
            }
            if (canCloseOutermost(parent)) {
                closeOutermost(Share::givenBack);
            } else {
                const int error = errno;
                std::this_thread::sleep_for(pause);
                errno = error;
                pause = std::min(pause * 2, std::chrono::microseconds(50'000));
            }
        }
    }

    // True while an open short of a descriptor may wait for one.
    bool mayWait() const { return whenOut_ == WhenOutOfDescriptors::wait || !waitRanOut_; }

    // True when an open frame other than `parent`'s, and not the top, can be closed.
    bool canCloseOutermost(int parent) const {
        return outermostOpen_ + 1 < frames_.size() && frames_[outermostOpen_].descriptor.get() != parent;
    }

    // What becomes of a closed frame's share of the budget: given back, or
    // kept for the caller's next open.
    enum class Share { givenBack, kept };

    // Closes the outermost open frame, reading its identity first.
    void closeOutermost(Share share) {
        Frame& frame = frames_[outermostOpen_];
        struct stat status {};
        if (::fstat(frame.descriptor.get(), &status) == 0) frame.identity = identityOf(status);
        if (share == Share::kept) {
            frame.descriptor.closeKeepingShare();
        } else {
            frame.descriptor.reset();
        }
        ++outermostOpen_;
    }

    WhenOutOfDescriptors whenOut_;
    // Whether a wait for a descriptor has run out, for the life of the stack.
    bool waitRanOut_ = false;
    std::vector<Frame> frames_;
    std::size_t outermostOpen_ = 0;
};

}  // namespace dustlark
