// A removal whose walk gets a descriptor for the cache folder and none more:
// each subfolder it cannot open is a failure of its own, the rest of the cache
// goes on, and the wait for a descriptor is made once for the whole cache,
// not once for every folder.
#include "core/cleanup/cache_deletion.h"
#include "tests/support/forked_child.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;

TEST(RemovalShortOfDescriptorsTest, FailsEachFolderItCannotOpenAndWaitsOnceForTheWholeCache) {
    // More folders than a wait of two seconds for each would get through
    // before the child's alarm below.
    constexpr int folders = 30;
    ScratchHome home;
    const fs::path cache = home.makeFolder(".cache/Codex");
    for (int folder = 0; folder < folders; ++folder) {
        home.makeFile(".cache/Codex/a" + std::to_string(folder) + "/b/f", 1);
    }
    for (const char* file : {"loose1", "loose2"}) home.makeFile(fs::path(".cache/Codex") / file, 1);
    const fs::path besideTheCache = home.makeFile(".cache/kept", 1);
    const fs::path elsewhere = home.makeFile("Documents/kept", 1);
    const SafetyPolicy policy(home.root());

    const testing::ChildReport report = testing::runInForkedChild([&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) testing::notSetUp("the descriptor limit cannot be lowered");
        std::vector<int> taken;
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            taken.push_back(descriptor);
        }
        // Free: the home folder, .cache and Codex held by the tree, its watch
        // for moves, and the cache folder's own descriptor; the walk's budget
        // then holds one share, for the cache folder.
        for (int index = 0; index < 5 && !taken.empty(); ++index) {
            ::close(taken.back());
            taken.pop_back();
        }
        // Waiting two seconds for each folder would still run here.
        ::alarm(20);
        const DeletionOutcome outcome = CacheDeletion::removeDirectoryContents(policy, cache, {});
        std::string text = "removed " + std::to_string(outcome.removedCount) + "\n";
        for (const std::string& failure : outcome.failures) text += failure + "\n";
        return text;
    });
    ASSERT_NE(report.end, testing::ChildReport::End::notSetUp) << report.text;
    ASSERT_EQ(report.end, testing::ChildReport::End::finished) << "the removal waited for each folder: " << report.text;

    std::vector<std::string> lines;
    std::istringstream stream(report.text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // The loose files went; every folder is a failure of its own, in the
    // order the cache folder lists them.
    EXPECT_EQ(lines.front(), "removed 2");
    std::vector<std::string> failures(lines.begin() + 1, lines.end());
    std::vector<std::string> expected;
    for (int folder = 0; folder < folders; ++folder) {
        expected.push_back(cache.string() + "/a" + std::to_string(folder) + ": " + std::strerror(EMFILE));
    }
    std::sort(failures.begin(), failures.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(failures, expected);
    for (int folder = 0; folder < folders; ++folder) {
        EXPECT_TRUE(fs::exists(cache / ("a" + std::to_string(folder)) / "b/f"));
    }
    EXPECT_TRUE(fs::exists(besideTheCache));
    EXPECT_TRUE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace dustlark
