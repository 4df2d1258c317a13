// The folder descriptors that all walks of the process may hold together:
// the soft RLIMIT_NOFILE less a quarter (at least 32) left to the rest of the
// program. Every folder a walk holds open takes one share; a walk short of
// one closes its outermost open folder (to reach it again through "..") or,
// holding only the folder it lists, waits until another walk gives one back.
// No folder is passed over for want of a descriptor.
#pragma once

#include "core/platform/unique_file_descriptor.h"

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace dustlark {

class DescriptorBudget {
public:
    // The one budget of the process.
    static DescriptorBudget& ofProcess();

    // Reads the limit again; called as each walk starts.
    void refresh();

    // Takes a share when more than `keepFree` are free.
    bool tryTake(std::size_t keepFree = 0);
    // Takes a share, waiting for one when none is free.
    void take();
    // Takes a share even beyond the limit: for a descriptor opened already.
    void takeAnyway();
    void give();

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t limit_ = 0;
    std::size_t inUse_ = 0;
};

// A folder descriptor held with a share of the process's budget: closed, and
// the share given back, when it goes.
class BudgetedDescriptor {
public:
    BudgetedDescriptor() = default;
    // Takes over `descriptor`, for which a share was taken; see also
    // openWithinBudget.
    explicit BudgetedDescriptor(int descriptor) : descriptor_(descriptor) {}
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
        descriptor_.reset();
        DescriptorBudget::ofProcess().give();
    }
    // Closes the descriptor but keeps its share, for the holder's next open.
    void closeKeepingShare() { descriptor_.reset(); }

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
