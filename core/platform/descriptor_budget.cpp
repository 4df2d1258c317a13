#include "core/platform/descriptor_budget.h"

#include <algorithm>
#include <sys/resource.h>

namespace dustlark {

namespace {

// Two shares at least for each of sixteen threads walking at once (eight for
// a measuring walk, up to seven more started for walks within it, and a
// removal), so that every walker can always go on.
constexpr std::size_t smallestLimit = 32;

}  // namespace

DescriptorBudget& DescriptorBudget::ofProcess() {
    static DescriptorBudget budget;
    return budget;
}

void DescriptorBudget::refresh() {
    rlimit limit{};
    std::size_t total = 4096;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        total = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
    }
    const std::size_t reserve = std::max<std::size_t>(32, total / 4);
    const std::lock_guard lock(mutex_);
    limit_ = std::max<std::size_t>(total > reserve ? total - reserve : 0, smallestLimit);
}

bool DescriptorBudget::tryTake(std::size_t keepFree) {
    const std::lock_guard lock(mutex_);
    if (inUse_ + keepFree >= limit_) return false;
    ++inUse_;
    return true;
}

void DescriptorBudget::take() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return inUse_ < limit_; });
    ++inUse_;
}

void DescriptorBudget::takeAnyway() {
    const std::lock_guard lock(mutex_);
    ++inUse_;
}

void DescriptorBudget::give() {
    {
        const std::lock_guard lock(mutex_);
        --inUse_;
    }
    returned_.notify_one();
}

}  // namespace dustlark
