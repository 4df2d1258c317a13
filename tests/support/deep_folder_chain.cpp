/*
 * Builds and removes a chain of nested folders by stepping one descriptor from folder to folder,
 * each name being given relative to it. Building adds up the files' allocated blocks on the way
 * down. Removal first walks to the bottom, then empties each level on the way back up through
 * "..". The names "f", "side" and "d" and the step of 97 must stay the same in all three
 * functions.
 */
#include "tests/support/deep_folder_chain.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dustlark::testing {
namespace fs = std::filesystem;

std::int64_t buildDeepChain(const fs::path& root, int depth) {
    std::int64_t total = 0;
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto addFile = [&total](int parent, const char* name) {
        const int file = ::openat(parent, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0);
        EXPECT_EQ(::write(file, "data", 4), 4);
        struct stat status;
        ::fstat(file, &status);
        // st_blocks counts units of 512 bytes whatever the file system's own block size: a file
        // with 8 blocks adds 4096, not the 4 bytes written.
        total += static_cast<std::int64_t>(status.st_blocks) * 512;
        ::close(file);
    };
    for (int level = 0; level < depth; ++level) {
        addFile(folder, "f");
        if (level % 97 == 0) {
            EXPECT_EQ(::mkdirat(folder, "side", 0700), 0);
            const int side = ::openat(folder, "side", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            addFile(side, "f");
            ::close(side);
        }
        EXPECT_EQ(::mkdirat(folder, "d", 0700), 0);
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    ::close(folder);
    return total;
}

// Levels 0, 97, 194 and so on have a second file, so the extra count is depth / 97 rounded up:
// depth 98 gives 98 + 194 / 97 = 100, depth 0 gives 0.
int deepChainFileCount(int depth) { return depth + (depth + 96) / 97; }

void removeDeepChain(const fs::path& root) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    // The deepest folder has no "d", so the failed open ends the walk with `folder` still open
    // there and `depth` equal to the steps taken.
    for (int next; (next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++depth) {
        ::close(folder);
        folder = next;
    }
    // Runs depth + 1 times, as the root is emptied too but itself stays. The "d" removed in a pass
    // was emptied by the pass before.
    for (; depth >= 0; --depth) {
        ::unlinkat(folder, "f", 0);
        ::unlinkat(folder, "side/f", 0);
        ::unlinkat(folder, "side", AT_REMOVEDIR);
        ::unlinkat(folder, "d", AT_REMOVEDIR);
        const int parent = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = parent;
    }
    ::close(folder);
}

}  // namespace dustlark::testing
