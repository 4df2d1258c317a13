#include "core/platform/descriptor_budget.h"

#include "core/platform/folder_listing.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <vector>

namespace dustlark {

namespace {

// The soft descriptor limit, within reason.
std::size_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
}

// Without /proc: the descriptors below `limit` (at most the first 65,536)
// that poll does not call invalid.
std::size_t probedOpenCount(std::size_t limit) {
    std::vector<pollfd> descriptors(std::min<std::size_t>(limit, 1u << 16));
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        descriptors[index].fd = static_cast<int>(index);
    }
    if (::poll(descriptors.data(), descriptors.size(), 0) < 0) return limit;
    return static_cast<std::size_t>(std::count_if(descriptors.begin(), descriptors.end(),
                                                  [](const pollfd& entry) { return !(entry.revents & POLLNVAL); }));
}

}  // namespace

std::size_t openDescriptorCount() {
    const int folder = openFolderAt(AT_FDCWD, "/proc/self/fd");
    // With no descriptor left, not even this listing can be read.
    if (folder < 0 && (errno == EMFILE || errno == ENFILE)) return descriptorLimit();
    if (folder < 0) return probedOpenCount(descriptorLimit());
    const UniqueFileDescriptor listed(folder);
    std::vector<char> buffer(16 * 1024);
    std::size_t count = 0;
    while (const std::optional<ListingRead> read = readListing(listed.get(), buffer)) {
        if (read->length() == 0) break;
        for ([[maybe_unused]] const ListedEntry entry : *read) ++count;
    }
    // The listing's own descriptor is among those listed.
    return count > 0 ? count - 1 : 0;
}

DescriptorBudget& DescriptorBudget::ofProcess() {
    static DescriptorBudget budget;
    return budget;
}

void DescriptorBudget::refresh() {
    const std::size_t total = descriptorLimit();
    {
        const std::lock_guard lock(mutex_);
        // Counted under the lock, so that no share is taken, given back, or
        // told opened or closed meanwhile. A share is told opened only once
        // its descriptor is open, and closing before the descriptor closes:
        // a share with a descriptor had it open for the whole count, and is
        // among those counted open. What else is open belongs to the rest of
        // the program. A descriptor opened for a share while the count ran is
        // counted as the program's as well as promised to its share: too many
        // in use, never too few.
        const std::size_t heldOpen = inUse_ - withoutDescriptor_;
        const std::size_t open = openDescriptorCount();
        const std::size_t program = open > heldOpen ? open - heldOpen : 0;
        // The budget's own shares are left out of what is free, so that the
        // reserve stays the same however many shares are held as it is set:
        // walks that start while others hold their shares leave the rest of
        // the program as much as the first did.
        const std::size_t free = total > program ? total - program : 0;
        const std::size_t reserve = std::min(free / 2, std::max<std::size_t>(32, total / 4));
        // Shares held beyond the new limit stay held; no more are taken until
        // enough of them have been given back.
        limit_ = free - reserve;
    }
    returned_.notify_all();
}

bool DescriptorBudget::tryTake(std::size_t keepFree) {
    const std::lock_guard lock(mutex_);
    if (inUse_ + keepFree >= limit_) return false;
    ++inUse_;
    ++withoutDescriptor_;
    return true;
}

bool DescriptorBudget::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::uint64_t givenBefore = givenBack_;
        if (returned_.wait_for(lock, longestWait, [this] { return inUse_ < limit_; })) {
            ++inUse_;
            ++withoutDescriptor_;
            return true;
        }
        if (givenBack_ == givenBefore) return false;
    }
}

void DescriptorBudget::takeAnyway() {
    const std::lock_guard lock(mutex_);
    ++inUse_;
    ++withoutDescriptor_;
}

void DescriptorBudget::give() {
    {
        const std::lock_guard lock(mutex_);
        --inUse_;
        --withoutDescriptor_;
        ++givenBack_;
    }
    returned_.notify_one();
}

void DescriptorBudget::descriptorOpened() {
    const std::lock_guard lock(mutex_);
    --withoutDescriptor_;
}

void DescriptorBudget::descriptorClosing() {
    const std::lock_guard lock(mutex_);
    ++withoutDescriptor_;
}

std::size_t DescriptorBudget::sharesInUse() {
    const std::lock_guard lock(mutex_);
    return inUse_;
}

}  // namespace dustlark
