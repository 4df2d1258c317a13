/*
 * Checks the volume figures and the folder sizes that SystemFacts gives against values obtained in
 * another way. The capacity rules run as a table of plain numbers and then once on a real volume.
 * The folder tests build trees in a scratch home and take the expected totals from lstat, so they
 * hold for whatever block size the file system uses. The later ones strain the walk with links,
 * locked folders, great depth and a tree that disappears meanwhile.
 */
#include "core/scanning/system_facts.h"

#include "tests/support/deep_folder_chain.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::buildDeepChain;
using testing::removeDeepChain;
using testing::ScratchHome;

constexpr std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();

// What the file system reports as allocated for one file, read independently
// of the code under test.
std::int64_t allocatedBytes(const fs::path& file) {
    struct stat status;
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    // st_blocks counts units of 512 bytes, whatever block size the file system uses: 10,000 bytes
    // in three blocks of 4,096 give 24 units, or 12,288 bytes.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// Without both figures, or with a total that is not positive, neither result is given. Otherwise
// the percentage is (total − available) × 100 / total with the fraction cut off: 999 of 1,000 used
// gives 99, and 1 of 3 gives 33. It is not clamped, so 1,500 available of 1,000 gives −50.
TEST(VolumeStatsTest, FollowsTheCapacityRules) {
    struct Case {
        std::optional<std::int64_t> available;
        std::optional<std::int64_t> total;
        VolumeStats stats;
    };
    const Case cases[] = {
        {100, 0, {}},
        {100, -5, {}},
        {100, std::nullopt, {}},
        {std::nullopt, 1000, {}},
        {1, 1000, {1, 99}},
        {1000, 1000, {1000, 0}},
        {0, 1000, {0, 100}},
        {2, 3, {2, 33}},
        {1500, 1000, {1500, -50}},
        // total − available does not fit: the free figure stays.
        {-1, maxBytes, {-1, std::nullopt}},
        // the percentage does not fit an int.
        {-(std::int64_t{1} << 40), 1, {-(std::int64_t{1} << 40), std::nullopt}},
    };
    for (const Case& c : cases) {
        const VolumeStats stats = SystemFacts::volumeStatsFromCapacities(c.available, c.total);
        EXPECT_EQ(stats.free, c.stats.free);
        EXPECT_EQ(stats.usedPercent, c.stats.usedPercent);
    }
}

TEST(VolumeStatsTest, ReadsTheVolumeOfARealFolder) {
    ScratchHome home;
    const VolumeStats stats = SystemFacts::volumeStats(home.root());
    ASSERT_TRUE(stats.free.has_value());
    ASSERT_TRUE(stats.usedPercent.has_value());
    EXPECT_GE(*stats.free, 0);
    EXPECT_GE(*stats.usedPercent, 0);
    EXPECT_LE(*stats.usedPercent, 100);

    EXPECT_EQ(SystemFacts::volumeStats(home.path("missing/folder")), VolumeStats{});
}

TEST(DirectorySizeTest, CountsTheAllocatedBytesOfEveryRegularFileBelowTheFolder) {
    ScratchHome home;
    const std::vector<fs::path> files = {
        home.makeFile("cache/a.bin", 10'000),
        home.makeFile("cache/.hidden", 5'000),
        home.makeFile("cache/.git/objects/pack", 3'000),
        home.makeFile("cache/Tool.app/Contents/Resources/data", 70'000),
        home.makeFile("cache/with space/caf\xe9 name", 1'000),  // not UTF-8
        home.makeFile("cache/empty"),
    };
    home.makeFolder("cache/empty folder");
    // A FIFO adds nothing to the sum, and opening one for reading would normally block until a
    // writer came, so the walk must pass it by.
    ASSERT_EQ(::mkfifo(home.path("cache/fifo").c_str(), 0600), 0);

    std::int64_t expected = 0;
    for (const fs::path& file : files) expected += allocatedBytes(file);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(SystemFacts::directorySize(home.path("cache")), expected);
}

TEST(DirectorySizeTest, MeasuresAllocatedNotApparentSize) {
    ScratchHome home;
    const fs::path sparse = home.makeFile("cache/sparse");
    // Extending the file writes no data, so it has an apparent size of 1 GiB and next to no
    // blocks. The bound of 1 MiB below fails if the apparent size is counted.
    fs::resize_file(sparse, std::uintmax_t{1} << 30);
    EXPECT_EQ(SystemFacts::directorySize(home.path("cache")), allocatedBytes(sparse));
    EXPECT_LT(SystemFacts::directorySize(home.path("cache")), 1 << 20);
}

TEST(DirectorySizeTest, NeverFollowsSymbolicLinks) {
    ScratchHome home;
    const fs::path big = home.makeFile("elsewhere/big.bin", 2'000'000);
    home.makeSymlink("only-link/big.bin", big);
    EXPECT_EQ(SystemFacts::directorySize(home.path("only-link")), 0);

    // Links to folders, loops and a link back to an ancestor add nothing.
    const fs::path own = home.makeFile("cache/own.bin", 4'000);
    home.makeSymlink("cache/to-elsewhere", home.path("elsewhere"));
    home.makeSymlink("cache/loop-a", "loop-b");
    home.makeSymlink("cache/loop-b", "loop-a");
    // Followed, this link would lead from sub back to cache, and the walk would count own.bin
    // again or never end.
    home.makeSymlink("cache/sub/up", "..");
    home.makeSymlink("cache/dangling", "missing");
    EXPECT_EQ(SystemFacts::directorySize(home.path("cache")), allocatedBytes(own));

    // A folder given as a link is not measured through it; one reached
    // through a linked folder on its way is.
    home.makeSymlink("cache-link", home.path("cache"));
    EXPECT_EQ(SystemFacts::directorySize(home.path("cache-link")), 0);
    const fs::path moved = home.makeFile("moved/cache/own.bin", 4'000);
    home.makeSymlink("parent-link", home.path("moved"));
    EXPECT_EQ(SystemFacts::directorySize(home.path("parent-link/cache")), allocatedBytes(moved));
}

TEST(DirectorySizeTest, MeasuresZeroWhenTheFolderCannotBeOpened) {
    ScratchHome home;
    const fs::path file = home.makeFile("file.bin", 10'000);
    // The result is an optional, and an empty one would not equal 0: a folder that cannot be
    // opened must still give a figure.
    EXPECT_EQ(SystemFacts::directorySize(home.path("missing")), 0);
    EXPECT_EQ(SystemFacts::directorySize(file), 0);
}

TEST(DirectorySizeTest, PassesOverWhatItCannotRead) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    ScratchHome home;
    const fs::path readable = home.makeFile("cache/readable.bin", 8'000);
    home.makeFile("cache/locked/inside.bin", 8'000);
    home.makeFile("closed/inside.bin", 8'000);
    ASSERT_EQ(::chmod(home.path("cache/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(home.path("closed").c_str(), 0), 0);
    EXPECT_EQ(SystemFacts::directorySize(home.path("cache")), allocatedBytes(readable));
    EXPECT_EQ(SystemFacts::directorySize(home.path("closed")), 0);
}

TEST(DirectorySizeTest, MeasuresATreeTenThousandFoldersDeep) {
    ScratchHome home;
    const fs::path root = home.makeFolder("deep");
    const std::int64_t expected = buildDeepChain(root, 10'000);
    // Far fewer descriptors than levels: the walk must not hold one per level.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit tight = previous;
    // The soft limit alone is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Kept in a variable so that the limit is restored before the check and before
    // removeDeepChain.
    const std::int64_t measured = SystemFacts::directorySize(root).value();
    ::setrlimit(RLIMIT_NOFILE, &previous);
    EXPECT_EQ(measured, expected);
    removeDeepChain(root);
}

TEST(DirectorySizeTest, ToleratesATreeRemovedWhileItIsMeasured) {
    ScratchHome home;
    std::int64_t full = 0;
    // Makes 2,000 files, so that the removal is likely to overlap the measurement. Their total is
    // added up beforehand, as the upper bound of whatever the walk still finds.
    for (int folder = 0; folder < 100; ++folder) {
        for (int file = 0; file < 20; ++file) {
            full += allocatedBytes(home.makeFile("cache/" + std::to_string(folder) + "/" + std::to_string(file), 100));
        }
    }
    std::atomic<bool> started = false;
    std::thread remover([&] {
        while (!started) std::this_thread::yield();
        // An exception leaving a thread's function ends the program, so remove_all reports through
        // an error code.
        std::error_code ignored;
        fs::remove_all(home.path("cache"), ignored);
    });
    started = true;
    const std::int64_t measured = SystemFacts::directorySize(home.path("cache")).value();
    // The thread uses home by reference and has to end before home is destroyed.
    remover.join();
    EXPECT_GE(measured, 0);
    EXPECT_LE(measured, full);
}

}  // namespace
}  // namespace dustlark
