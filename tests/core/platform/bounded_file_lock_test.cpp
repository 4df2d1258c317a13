#include "core/platform/bounded_file_lock.h"
#include "core/platform/descriptor_budget.h"

#include "tests/support/lock_holding_process.h"
#include "tests/support/process_counts.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchHome;

UniqueFileDescriptor openForLock(const fs::path& file) {
    return UniqueFileDescriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

// Whether anyone could take the lock of `file` now: tried on an open file of
// its own, let go of again at once.
bool lockIsFree(const fs::path& file) {
    const UniqueFileDescriptor own = openForLock(file);
    return own.isOpen() && ::flock(own.get(), LOCK_EX | LOCK_NB) == 0;
}

// Whether `condition` holds within `limit`, asked every few milliseconds: a
// bound on something that must come about by itself, not a measure of speed.
bool comesAboutWithin(std::chrono::seconds limit, const std::function<bool()>& condition) {
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUpAt) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(BoundedFileLockTest, HoldsTheLockForAsLongAsItLives) {
    ScratchHome home;
    const fs::path file = home.path("held.lock");
    {
        const BoundedFileLock lock(openForLock(file), 0ms);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.failure(), 0);
        EXPECT_FALSE(lockIsFree(file));

        const BoundedFileLock second(openForLock(file), 50ms);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.failure(), EWOULDBLOCK);
    }
    EXPECT_TRUE(lockIsFree(file));
}

// A wait that ran out while another program held the lock: once that holder
// lets go, the lock is anyone's, though the file of the wait that ran out is
// still open (the maintenance log goes on to write through it). Nothing of
// the wait takes the lock for it unseen.
TEST(BoundedFileLockTest, AWaitThatRanOutNeverTakesTheLockLater) {
    ScratchHome home;
    const fs::path file = home.path("held.lock");
    testing::LockHoldingProcess holder(file);

    const BoundedFileLock waited(openForLock(file), 200ms);
    EXPECT_FALSE(waited.held());
    EXPECT_EQ(waited.failure(), EWOULDBLOCK);
    ASSERT_TRUE(waited.descriptor() >= 0);

    holder.stop();
    EXPECT_TRUE(comesAboutWithin(30s, [&] { return lockIsFree(file); }))
        << "the lock passed to the open file of a wait that had run out";
    EXPECT_FALSE(waited.held());
}

// Waits that run out one after another while the lock files stay held (a
// preferences save from the window every few minutes): the process keeps at
// most one waiting thread, with one open file, per lock file, and lets go of
// them once the holders do.
TEST(BoundedFileLockTest, WaitsForAHeldFileShareOneWaitingThread) {
    ScratchHome home;
    const fs::path files[] = {home.path("first.lock"), home.path("second.lock")};
    const std::size_t threads = testing::runningThreads();
    const std::size_t descriptors = openDescriptorCount();
    ASSERT_GT(threads, 0u) << "/proc/self/task cannot be read";
    {
        testing::LockHoldingProcess firstHolder(files[0]);
        testing::LockHoldingProcess secondHolder(files[1]);
        for (int wait = 0; wait < 10; ++wait) {
            const BoundedFileLock lock(openForLock(files[wait % 2]), 30ms);
            EXPECT_FALSE(lock.held());
        }
        EXPECT_LE(testing::runningThreads(), threads + 2);
        EXPECT_LE(openDescriptorCount(), descriptors + 2);
    }
    EXPECT_TRUE(comesAboutWithin(
        30s, [&] { return testing::runningThreads() <= threads && openDescriptorCount() <= descriptors; }))
        << "still " << testing::runningThreads() << " threads and " << openDescriptorCount()
        << " descriptors, against " << threads << " and " << descriptors << " before";
}

// Several waits of the process for one lock, while a wait for another held
// file has run out: once the holder lets go, each gets the lock in turn,
// none at the same time as another.
TEST(BoundedFileLockTest, WaitsForOneFileGetTheLockInTurnOnceItsHolderLetsGo) {
    ScratchHome home;
    const fs::path file = home.path("wanted.lock");
    const fs::path other = home.path("other.lock");
    testing::LockHoldingProcess otherHolder(other);
    EXPECT_FALSE(BoundedFileLock(openForLock(other), 30ms).held());
    testing::LockHoldingProcess holder(file);

    constexpr int waits = 4;
    std::atomic<int> holding = 0;
    std::atomic<int> mostAtOnce = 0;
    std::atomic<int> got = 0;
    std::vector<std::thread> waiting;
    for (int wait = 0; wait < waits; ++wait) {
        waiting.emplace_back([&] {
            const BoundedFileLock lock(openForLock(file), 60s);
            if (!lock.held()) return;
            ++got;
            const int now = ++holding;
            for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
            }
            std::this_thread::sleep_for(20ms);
            --holding;
        });
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(got, 0);
    holder.stop();
    for (std::thread& thread : waiting) thread.join();
    EXPECT_EQ(got, waits);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_TRUE(lockIsFree(file));
}

}  // namespace
}  // namespace dustlark
