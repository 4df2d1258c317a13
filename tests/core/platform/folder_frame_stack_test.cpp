// The frame stack's climb back to a folder whose descriptor it closed on the
// way down: when ".." cannot be opened, or leads to another folder than the
// one left there, the climb fails with the reason and changes nothing.
#include "core/platform/folder_frame_stack.h"

#include "tests/support/permission_obeying_thread.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace dustlark {
namespace {
namespace fs = std::filesystem;
using testing::ScratchHome;

struct TestFrame : FolderFrame {};

FileIdentity identityOfOpen(int descriptor) {
    struct stat status {};
    ::fstat(descriptor, &status);
    return identityOf(status);
}

TEST(FolderFrameStackTest, AClimbBackThatFailsSaysWhyAndKeepsTheFrames) {
    // Deeper than the frames the stack keeps open.
    constexpr int depth = FolderFrameStack<TestFrame>::mostOpen + 6;
    struct Case {
        const char* name;
        // Done to the folders at the top frame's level and the closed one above
        // it; the climb runs on a thread that obeys permissions.
        std::function<void(const fs::path& top, const fs::path& closed, const fs::path& elsewhere)> change;
        int error;
        // Undoes the change, so that the climb can be made again.
        std::function<void(const fs::path& top, const fs::path& closed, const fs::path& elsewhere)> undo;
    };
    const Case cases[] = {
        {"the parent cannot be opened",
         [](const fs::path&, const fs::path& closed, const fs::path&) { ::chmod(closed.c_str(), 0300); }, EACCES,
         [](const fs::path&, const fs::path& closed, const fs::path&) { ::chmod(closed.c_str(), 0700); }},
        // Error 0: the top frame's folder has moved out of its parent.
        {"the folder left has moved",
         [](const fs::path& top, const fs::path&, const fs::path& elsewhere) { fs::rename(top, elsewhere); }, 0,
         [](const fs::path& top, const fs::path&, const fs::path& elsewhere) { fs::rename(elsewhere, top); }},
    };
    DescriptorBudget::ofProcess().refresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchHome scratch;
        std::vector<fs::path> levels{scratch.makeFolder("chain")};
        for (int level = 1; level <= depth; ++level) levels.push_back(levels.back() / "d");
        fs::create_directories(levels.back());

        FolderFrameStack<TestFrame> stack(WhenOutOfDescriptors::waitOnceThenFail);
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const int parent = level == 0 ? AT_FDCWD : stack.top().descriptor.get();
            TestFrame frame;
            frame.descriptor = stack.open(parent, level == 0 ? levels[0].c_str() : "d", openFolderAt);
            ASSERT_TRUE(frame.descriptor.isOpen());
            frame.identity = identityOfOpen(frame.descriptor.get());
            stack.push(std::move(frame));
        }
        // Up to the outermost open frame, whose parent is closed.
        const std::size_t top = stack.outermostOpen();
        ASSERT_GE(top, 2u);
        for (int error = 0; stack.size() > top + 1;) ASSERT_TRUE(stack.leaveTop(error));
        const FileIdentity topIdentity = stack.top().identity;

        c.change(levels[top], levels[top - 1], scratch.path("elsewhere"));
        std::optional<std::optional<TestFrame>> left;
        int error = -1;
        const bool ran = testing::runObeyingPermissions([&] { left = stack.leaveTop(error); });
        c.undo(levels[top], levels[top - 1], scratch.path("elsewhere"));
        if (!ran) GTEST_SKIP() << "cannot give up the permission override here";

        EXPECT_FALSE(*left);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(stack.size(), top + 1);
        EXPECT_EQ(stack.top().identity, topIdentity);
        EXPECT_TRUE(stack.top().descriptor.isOpen());
        // Nothing was lost: once the folders are as they were, the climb goes on.
        EXPECT_TRUE(stack.leaveTop(error));
        EXPECT_EQ(stack.size(), top);
        EXPECT_TRUE(stack.top().descriptor.isOpen());
        EXPECT_EQ(stack.top().identity, identityOfOpen(stack.top().descriptor.get()));
    }
}

}  // namespace
}  // namespace dustlark
