// The budget never counts more descriptors free than the process has: every
// share it hands out can open its descriptor, however the shares are held and
// whatever other threads take while it counts. Each case runs in a forked
// child under a low descriptor limit, so that the kernel tells when the
// budget counted too many.
#include "core/platform/descriptor_budget.h"

#include "tests/support/forked_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

constexpr rlim_t lowLimit = 64;

void lowerDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = lowLimit;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) testing::notSetUp("the descriptor limit cannot be lowered");
    // Descriptors inherited beyond the limit would be counted as none free.
    if (openDescriptorCount() > lowLimit / 8) testing::notSetUp("too many descriptors inherited");
}

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Shares held without an open descriptor (taken for a descriptor not yet
// opened, or kept as a frame's descriptor closed) may open one any moment:
// a budget refreshed meanwhile must not hand their descriptors out again.
TEST(DescriptorBudgetTest, SharesHeldWithoutADescriptorAreNotCountedFree) {
    // More than half of the limit: counted as free, they would be more than
    // the reserve the budget keeps back.
    constexpr int held = 40;
    struct Case {
        const char* name;
        // Makes the budget hold `held` shares without a descriptor; what it
        // opened for them it hands back to keep.
        std::vector<BudgetedDescriptor> (*hold)();
    };
    const Case cases[] = {
        {"taken, not yet opened",
         [] {
             for (int share = 0; share < held; ++share) DescriptorBudget::ofProcess().takeAnyway();
             return std::vector<BudgetedDescriptor>();
         }},
        {"closed, kept for the holder's next open",
         [] {
             std::vector<BudgetedDescriptor> descriptors;
             for (int share = 0; share < held; ++share) {
                 DescriptorBudget::ofProcess().takeAnyway();
                 descriptors.emplace_back(openNull());
             }
             for (BudgetedDescriptor& descriptor : descriptors) descriptor.closeKeepingShare();
             return descriptors;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ChildReport report = testing::runInForkedChild([&c] {
            lowerDescriptorLimit();
            DescriptorBudget& budget = DescriptorBudget::ofProcess();
            std::vector<BudgetedDescriptor> kept = c.hold();
            budget.refresh();
            // Every share the budget hands out now, and each held one, opens
            // its descriptor.
            int handedOut = 0;
            while (budget.tryTake()) ++handedOut;
            std::vector<int> opened;
            for (int share = 0; share < held + handedOut; ++share) {
                const int descriptor = openNull();
                if (descriptor < 0) break;
                opened.push_back(descriptor);
            }
            const bool oneLeft = openNull() >= 0;
            if (opened.size() == static_cast<std::size_t>(held + handedOut) && oneLeft) {
                return std::string("every share opened its descriptor, and more are left");
            }
            return "opened " + std::to_string(opened.size()) + " descriptors for " + std::to_string(held + handedOut) +
                   " shares" + (oneLeft ? "" : ", none left");
        });
        ASSERT_EQ(report.end, testing::ChildReport::End::finished) << report.text;
        EXPECT_EQ(report.text, "every share opened its descriptor, and more are left");
    }
}

// Walks that start while others hold their shares refresh the budget again
// and again: what it keeps back for the rest of the program stays the same,
// instead of halving with each refresh until nothing is left.
TEST(DescriptorBudgetTest, RefreshingWhileSharesAreHeldKeepsTheReserve) {
    const testing::ChildReport report = testing::runInForkedChild([] {
        lowerDescriptorLimit();
        DescriptorBudget& budget = DescriptorBudget::ofProcess();
        std::vector<BudgetedDescriptor> held;
        for (int walk = 0; walk < 10; ++walk) {
            budget.refresh();
            for (;;) {
                BudgetedDescriptor descriptor = openWithinBudget(0, openNull);
                if (!descriptor.isOpen()) break;
                held.push_back(std::move(descriptor));
            }
        }
        int left = 0;
        while (openNull() >= 0) ++left;
        return std::to_string(left);
    });
    ASSERT_EQ(report.end, testing::ChildReport::End::finished) << report.text;
    // Of the 64, a few were inherited; about half of the rest is kept back.
    EXPECT_GE(std::stoi(report.text), static_cast<int>(lowLimit / 4)) << report.text << " left";
}

// Threads take shares and open their descriptors while the budget is
// refreshed again and again: no share taken while the budget counts is
// counted free as well, so the kernel never refuses a share's descriptor.
TEST(DescriptorBudgetTest, RefreshingWhileSharesAreTakenNeverCountsADescriptorTwice) {
    const testing::ChildReport report = testing::runInForkedChild([] {
        lowerDescriptorLimit();
        DescriptorBudget& budget = DescriptorBudget::ofProcess();
        budget.refresh();
        std::atomic<bool> go{false};
        std::atomic<std::size_t> cleared{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> refused{false};
        std::vector<std::thread> takers;
        std::vector<std::vector<BudgetedDescriptor>> held(4);
        for (std::vector<BudgetedDescriptor>& mine : held) {
            takers.emplace_back([&] {
                // Every thread starts, and ends, while descriptors are free:
                // the UndefinedBehaviorSanitizer build checks a thread's state
                // through a pipe of its own.
                while (!go.load()) std::this_thread::yield();
                while (!stop.load()) {
                    BudgetedDescriptor descriptor = openWithinBudget(0, [&] {
                        // An open that takes a while, as on a slow disk, so
                        // that refreshes meet shares taken and not yet open.
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                        const int opened = openNull();
                        if (opened < 0) refused = true;
                        return opened;
                    });
                    if (descriptor.isOpen()) {
                        mine.push_back(std::move(descriptor));
                    } else {
                        std::this_thread::yield();
                    }
                }
                mine.clear();
                ++cleared;
                while (cleared.load() < held.size()) std::this_thread::yield();
            });
        }
        go = true;
        for (int round = 0; round < 20'000 && !refused.load(); ++round) budget.refresh();
        stop = true;
        for (std::thread& taker : takers) taker.join();
        return std::string(refused ? "the kernel refused a share's descriptor" : "every share opened");
    });
    ASSERT_EQ(report.end, testing::ChildReport::End::finished) << report.text;
    EXPECT_EQ(report.text, "every share opened");
}

}  // namespace
}  // namespace dustlark
