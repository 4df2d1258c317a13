// The anchored tree when the process itself has no descriptor left: the walk
// must end with the error rather than wait for a descriptor that nothing in
// the process will ever free.
#include "core/cleanup/anchored_tree.h"

#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dustlark {
namespace {

using testing::ScratchHome;

TEST(AnchoredTreeTest, AWalkInAProcessOutOfDescriptorsEndsWithTheError) {
    ScratchHome home;
    home.makeFile(".cache/Codex/a/f", 1);
    // In a child, whose descriptors the test may use up: the tree is opened,
    // then every descriptor but one (for the watch of moves) is taken.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int error = 0;
        std::optional<AnchoredTree> tree = AnchoredTree::open(home.root(), home.path(".cache/Codex"), error);
        if (!tree) ::_exit(10);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 128;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(11);
        int last = -1;
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) last = descriptor;
        ::close(last);
        // A walk that waited for ever would end here.
        ::alarm(20);
        AnchoredTree::WalkHandlers handlers;
        handlers.visit = [](const TreeItem&) { return Descent::enter; };
        handlers.leave = [](const TreeItem&) {};
        handlers.unreadable = [](const std::string&) {};
        handlers.failed = [](const std::string&, int) {};
        handlers.moved = [](const std::string&) {};
        const bool walked = tree->walk({home.path(".cache/Codex").string()}, handlers, error);
        ::_exit(!walked && error == EMFILE ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the walk never ended (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not opened, 11: no lower limit, 12: not ended with EMFILE";
}

}  // namespace
}  // namespace dustlark
