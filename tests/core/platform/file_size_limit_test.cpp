#include "core/platform/file_size_limit.h"

#include "tests/support/forked_child.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;

// In a child process with its files limited to 100 bytes: a write of 150
// bytes writes the 100 that fit, the next one fails with EFBIG, and the
// process goes on to report it. (That the tools it starts get the signal's
// default back is ChildProcess's own promise, tested with it.)
TEST(FileSizeLimitTest, AWritePastTheLimitFailsWithoutEndingTheProcess) {
    ScratchHome home;
    const fs::path file = home.path("limited");
    const testing::ChildReport report = testing::runInForkedChild([&] {
        FileSizeLimit::failWritesPastIt();
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) testing::notSetUp("no file-size limit to read");
        limit.rlim_cur = 100;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) testing::notSetUp("no file-size limit to set");

        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string bytes(150, 'x');
        const ssize_t first = ::write(descriptor, bytes.data(), bytes.size());
        const ssize_t second = ::write(descriptor, bytes.data(), bytes.size());
        const int error = errno;
        ::close(descriptor);
        return std::to_string(first) + " " + std::to_string(second) + (error == EFBIG ? " EFBIG" : " other");
    });
    ASSERT_EQ(report.end, testing::ChildReport::End::finished) << report.text;
    EXPECT_EQ(report.text, "100 -1 EFBIG");
    EXPECT_EQ(fs::file_size(file), 100u);
}

}  // namespace
}  // namespace dustlark
