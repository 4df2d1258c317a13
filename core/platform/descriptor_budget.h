// The folder descriptors that all walks of the process may hold together.
// As each walk starts the budget is set from the descriptors the rest of the
// program leaves free then (the soft RLIMIT_NOFILE less those it has open,
// inherited ones included), of which a part is kept back for it: a quarter of
// the limit, at least 32, but never more than half of those free. Shares held
// already, with or without their descriptor open, count against the budget
// and not as the program's, so the part kept back does not shrink as walks
// start while others are under way.
//
// Every folder a walk holds open takes one share; a walk short of one closes
// its outermost open folder (to reach it again through "..") or, holding only
// the folder it lists, waits until another walk gives one back. It waits as
// long as other walks go on giving shares back, but no longer than
// `longestWait` without one: walks that all wait for each other end with
// EMFILE rather than waiting for ever.
#pragma once

#include "core/platform/unique_file_descriptor.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace dustlark {

class DescriptorBudget {
public:
    using Clock = std::chrono::steady_clock;

    // How long a walk waits for a descriptor before it gives up: for a share
    // of the budget, without any share given back meanwhile; for the kernel
    // (EMFILE, ENFILE) in all.
    static constexpr std::chrono::seconds longestWait{2};

    // The one budget of the process.
    static DescriptorBudget& ofProcess();

    // Sets the budget from the descriptors the rest of the program leaves
    // free now; called as each walk starts.
    void refresh();

    // Takes a share when more than `keepFree` are free.
    bool tryTake(std::size_t keepFree = 0);
    // Takes a share, waiting for one while others are given back; false when
    // none has been given back for `longestWait`.
    bool take();
    // Takes a share even beyond the limit: for a descriptor opened already,
    // or one that replaces a descriptor about to close.
    void takeAnyway();
    // Gives back a share that holds no open descriptor.
    void give();

    // A share taken holds no descriptor until the one opened for it is told
    // (BudgetedDescriptor tells both): right after it opened, and right before
    // it closes.
    void descriptorOpened();
    void descriptorClosing();

    // The shares held now, with or without a descriptor.
    std::size_t sharesInUse();

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t limit_ = 0;
    std::size_t inUse_ = 0;
    // Of the shares in use, those that hold no open descriptor (taken and not
    // yet opened, or closed and kept for the holder's next open).
    std::size_t withoutDescriptor_ = 0;
    // Shares given back so far, for waiters to tell whether any came back.
    std::uint64_t givenBack_ = 0;
};

// The number of descriptors the process has open.
std::size_t openDescriptorCount();

// A folder descriptor held with a share of the process's budget: closed, and
// the share given back, when it goes.
class BudgetedDescriptor {
public:
    BudgetedDescriptor() = default;
    // Takes over the open `descriptor`, for which a share was taken; see also
    // openWithinBudget.
    explicit BudgetedDescriptor(int descriptor) : descriptor_(descriptor) {
        DescriptorBudget::ofProcess().descriptorOpened();
    }
    ~BudgetedDescriptor() { reset(); }

    BudgetedDescriptor(BudgetedDescriptor&&) noexcept = default;
    BudgetedDescriptor& operator=(BudgetedDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::move(other.descriptor_);
        }
        return *this;
    }

    int get() const { return descriptor_.get(); }
    bool isOpen() const { return descriptor_.isOpen(); }

    // Closes the descriptor and gives its share back.
    void reset() {
        if (!descriptor_.isOpen()) return;
        closeKeepingShare();
        DescriptorBudget::ofProcess().give();
    }
    // Closes the descriptor but keeps its share, for the holder's next open.
    void closeKeepingShare() {
        if (!descriptor_.isOpen()) return;
        DescriptorBudget::ofProcess().descriptorClosing();
        descriptor_.reset();
    }

private:
    UniqueFileDescriptor descriptor_;
};

// Opens a descriptor with `open` (returning it, or -1 with errno set) when
// more than `keepFree` shares of the budget are free, without waiting. Not
// open when no share is free (errno EMFILE) or the open fails (its errno);
// the share is given back then.
template <typename Open>
BudgetedDescriptor openWithinBudget(std::size_t keepFree, Open open) {
    DescriptorBudget& budget = DescriptorBudget::ofProcess();
    if (!budget.tryTake(keepFree)) {
        errno = EMFILE;
        return {};
    }
    const int descriptor = open();
    if (descriptor < 0) {
        const int error = errno;
        budget.give();
        errno = error;
        return {};
    }
    return BudgetedDescriptor(descriptor);
}

}  // namespace dustlark
