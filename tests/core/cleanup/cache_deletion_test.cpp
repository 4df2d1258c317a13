#include "core/cleanup/cache_deletion.h"

#include "tests/support/permission_obeying_thread.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace dustlark {
namespace {
namespace fs = std::filesystem;
using testing::allocatedBytes;
using testing::runObeyingPermissions;
using testing::ScratchHome;
using namespace std::chrono_literals;

bool isPresent(const fs::path& location) {
    struct stat status {};
    return ::lstat(location.c_str(), &status) == 0;
}

TEST(CacheDeletionTest, EmptyingKeepsTheFolderProtectedFilesAndLinks) {
    ScratchHome scratch;
    const fs::path cache = scratch.makeFolder("Library/Caches/Codex");
    const fs::path a = scratch.makeFile("Library/Caches/Codex/a.bin", 5000);
    const fs::path b = scratch.makeFile("Library/Caches/Codex/sub/b.bin", 9000);
    const fs::path c = scratch.makeFile("Library/Caches/Codex/sub/deeper/.hidden", 100);
    scratch.makeFolder("Library/Caches/Codex/empty/empty-too");
    const fs::path kept = scratch.makeFile("Library/Caches/Codex/keep/mine.bin", 3000);
    const fs::path outside = scratch.makeFile("elsewhere/data/file.txt", 10);
    const fs::path folderLink = scratch.makeSymlink("Library/Caches/Codex/sub/to-folder", scratch.path("elsewhere/data"));
    const fs::path fileLink = scratch.makeSymlink("Library/Caches/Codex/to-file", outside);
    const std::int64_t removedBytes = allocatedBytes(a) + allocatedBytes(b) + allocatedBytes(c);
    const std::int64_t keptBytes = allocatedBytes(kept) + allocatedBytes(folderLink) + allocatedBytes(fileLink);

    const DeletionOutcome outcome = CacheDeletion::removeDirectoryContents(
        SafetyPolicy(scratch.root()), cache,
        {scratch.path("Library/Caches/Codex/keep/../keep/mine.bin"), scratch.path("Documents/elsewhere.txt")});

    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
    EXPECT_EQ(outcome.removedCount, 3);
    EXPECT_EQ(outcome.reclaimedBytes, removedBytes);
    EXPECT_EQ(outcome.protectedCount, 3);
    EXPECT_EQ(outcome.protectedBytes, keptBytes);
    EXPECT_TRUE(fs::is_directory(cache));
    for (const char* gone : {"a.bin", "sub/b.bin", "sub/deeper", "empty"}) EXPECT_FALSE(isPresent(cache / gone)) << gone;
    // The folder holding a protected file, or a link, stays without a failure.
    EXPECT_TRUE(isPresent(kept));
    EXPECT_TRUE(fs::is_symlink(folderLink));
    EXPECT_TRUE(fs::is_symlink(fileLink));
    EXPECT_EQ(testing::readWholeFile(outside), "xxxxxxxxxx");
}

TEST(CacheDeletionTest, EmptyingAMissingFolderDoesNothing) {
    ScratchHome scratch;
    EXPECT_EQ(CacheDeletion::removeDirectoryContents(SafetyPolicy(scratch.root()),
                                                     scratch.path("Library/Caches/Codex"), {}),
              DeletionOutcome::empty());
}

TEST(CacheDeletionTest, RefusedFoldersAreLeftAloneWithTheirTexts) {
    ScratchHome scratch;
    const fs::path inDocuments = scratch.makeFile("Documents/cache/report.pdf", 10).parent_path();
    scratch.makeFile("real-cache/file.bin", 10);
    scratch.makeFolder("Library/Caches");
    const fs::path linked = scratch.makeSymlink("Library/Caches/Codex", scratch.path("real-cache"));
    const SafetyPolicy policy(scratch.root());

    for (const fs::path& folder : {inDocuments, linked}) {
        const std::string cacheRefusal =
            "Safety policy refused the cache directory immediately before deletion: " + folder.native();
        EXPECT_EQ(CacheDeletion::removeDirectoryContents(policy, folder, {}).failures,
                  std::vector<std::string>{cacheRefusal});
        EXPECT_EQ(CacheDeletion::removeAgedFiles(policy, folder, 30, {}).failures,
                  std::vector<std::string>{cacheRefusal});
        EXPECT_EQ(CacheDeletion::removeDeveloperChild(policy, folder).failures,
                  std::vector<std::string>{"Safety policy refused the folder immediately before deletion: " +
                                           folder.native()});
    }
    EXPECT_TRUE(isPresent(inDocuments / "report.pdf"));
    EXPECT_TRUE(isPresent(scratch.path("real-cache/file.bin")));
}

TEST(CacheDeletionTest, ProtectedChildFoldersInsideACacheSurviveWhole) {
    ScratchHome scratch;
    const fs::path root = scratch.makeFolder("Library/Caches/ms-playwright");
    scratch.makeFile("Library/Caches/ms-playwright/chromium-1140/chrome", 4096);
    const fs::path profile = scratch.makeFile("Library/Caches/ms-playwright/mcp-chrome-1/Default/Cookies", 4096);

    const DeletionOutcome outcome = CacheDeletion::removeDirectoryContents(SafetyPolicy(scratch.root()), root, {});

    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.removedCount, 1);
    EXPECT_EQ(outcome.protectedCount, 1);
    EXPECT_FALSE(isPresent(root / "chromium-1140"));
    EXPECT_TRUE(isPresent(profile));
}

TEST(CacheDeletionTest, EmptyFolderThatCannotBeRemovedIsAFailure) {
    ScratchHome scratch;
    const fs::path cache = scratch.makeFolder("Library/Caches/Codex");
    const fs::path stuck = scratch.makeFolder("Library/Caches/Codex/locked/stuck");
    ::chmod(stuck.parent_path().c_str(), 0500);

    DeletionOutcome outcome;
    const bool ran = runObeyingPermissions(
        [&] { outcome = CacheDeletion::removeDirectoryContents(SafetyPolicy(scratch.root()), cache, {}); });
    ::chmod(stuck.parent_path().c_str(), 0700);
    if (!ran) GTEST_SKIP() << "cannot give up the permission override here";

    EXPECT_EQ(outcome.failures, std::vector<std::string>{stuck.native() + ": Permission denied"});
    EXPECT_TRUE(isPresent(stuck));
}

TEST(CacheDeletionTest, DeveloperChildIsRemovedWholeWithLinksUnlinked) {
    ScratchHome scratch;
    const fs::path child = scratch.makeFolder(".npm/_npx/0123456789abcdef");
    const fs::path script = scratch.makeFile(".npm/_npx/0123456789abcdef/node_modules/tool/cli.js", 2000);
    const fs::path manifest = scratch.makeFile(".npm/_npx/0123456789abcdef/package.json", 50);
    scratch.makeFolder(".npm/_npx/0123456789abcdef/node_modules/.cache/empty");
    scratch.makeSymlink(".npm/_npx/0123456789abcdef/node_modules/.bin/tool", "../tool/cli.js");
    const fs::path target = scratch.makeFile("projects/shared/lib.js", 10);
    scratch.makeSymlink(".npm/_npx/0123456789abcdef/node_modules/shared", scratch.path("projects/shared"));
    scratch.makeSymlink(".npm/_npx/0123456789abcdef/keys", scratch.path(".ssh"));
    const std::int64_t fileBytes = allocatedBytes(script) + allocatedBytes(manifest);

    const DeletionOutcome outcome = CacheDeletion::removeDeveloperChild(SafetyPolicy(scratch.root()), child);

    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
    EXPECT_EQ(outcome.removedCount, 5);
    EXPECT_EQ(outcome.reclaimedBytes, fileBytes);
    EXPECT_EQ(outcome.protectedCount, 0);
    EXPECT_FALSE(isPresent(child));
    EXPECT_TRUE(fs::is_directory(scratch.path(".npm/_npx")));
    EXPECT_EQ(testing::readWholeFile(target), "xxxxxxxxxx");
}

TEST(CacheDeletionTest, MissingDeveloperChildRecordsNothing) {
    ScratchHome scratch;
    EXPECT_EQ(CacheDeletion::removeDeveloperChild(SafetyPolicy(scratch.root()),
                                                  scratch.path(".npm/_npx/0123456789abcdef")),
              DeletionOutcome::empty());
}

TEST(CacheDeletionTest, DeveloperChildThatRemainsIsReported) {
    ScratchHome scratch;
    const fs::path child = scratch.makeFolder("Library/Caches/ms-playwright/chromium-1140");
    const fs::path file = scratch.makeFile("Library/Caches/ms-playwright/chromium-1140/locked/chrome", 10);
    ::chmod(file.parent_path().c_str(), 0500);

    DeletionOutcome outcome;
    const bool ran = runObeyingPermissions(
        [&] { outcome = CacheDeletion::removeDeveloperChild(SafetyPolicy(scratch.root()), child); });
    ::chmod(file.parent_path().c_str(), 0700);
    if (!ran) GTEST_SKIP() << "cannot give up the permission override here";

    EXPECT_EQ(outcome.failures,
              (std::vector<std::string>{file.native() + ": Permission denied",
                                        child.native() + ": the folder could not be emptied and remains in place."}));
    EXPECT_TRUE(isPresent(file));
}

TEST(CacheDeletionTest, AgedFilesGoByTheExactCutoff) {
    ScratchHome scratch;
    const fs::path cache = scratch.makeFolder("Library/Caches/Homebrew");
    const auto now = std::chrono::system_clock::now();
    const auto cutoff = now - std::chrono::hours(24 * 30);
    const fs::path old = scratch.makeFile("Library/Caches/Homebrew/old.tar.gz", 5000);
    const fs::path oldDeep = scratch.makeFile("Library/Caches/Homebrew/downloads/old.bottle", 3000);
    const fs::path atCutoff = scratch.makeFile("Library/Caches/Homebrew/at-cutoff.tar.gz", 10);
    const fs::path fresh = scratch.makeFile("Library/Caches/Homebrew/fresh.tar.gz", 10);
    const fs::path mine = scratch.makeFile("Library/Caches/Homebrew/mine.tar.gz", 10);
    const fs::path link = scratch.makeSymlink("Library/Caches/Homebrew/latest", old);
    testing::setModificationTime(old, cutoff - 1ns);
    testing::setModificationTime(oldDeep, cutoff - 24h);
    testing::setModificationTime(atCutoff, cutoff);
    testing::setModificationTime(fresh, now);
    testing::setModificationTime(mine, cutoff - 24h);
    testing::setModificationTime(link, cutoff - 24h);
    testing::setModificationTime(oldDeep.parent_path(), cutoff - 24h);
    const std::int64_t removedBytes = allocatedBytes(old) + allocatedBytes(oldDeep);

    const DeletionOutcome outcome =
        CacheDeletion::removeAgedFiles(SafetyPolicy(scratch.root()), cache, 30, {mine.native()}, now);

    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
    EXPECT_EQ(outcome.removedCount, 2);
    EXPECT_EQ(outcome.reclaimedBytes, removedBytes);
    EXPECT_EQ(outcome.protectedCount, 1);
    EXPECT_EQ(outcome.protectedBytes, allocatedBytes(mine));
    EXPECT_FALSE(isPresent(old));
    EXPECT_FALSE(isPresent(oldDeep));
    for (const fs::path& stays : {atCutoff, fresh, mine, link, oldDeep.parent_path()}) {
        EXPECT_TRUE(isPresent(stays)) << stays;
    }
}

// While the cache is emptied, another thread keeps putting a symbolic link to
// a canary folder outside the cache in place of a subfolder, with files and
// folders named like the subfolder's own. No removal may ever reach through
// the link, however the two interleave.
TEST(CacheDeletionTest, LinksSwappedInDuringRemovalAreNeverFollowed) {
    ScratchHome scratch;
    constexpr int kFiles = 150;
    const fs::path canary = scratch.makeFolder("canary");
    for (int i = 0; i < kFiles; ++i) scratch.writeText("canary/f" + std::to_string(i), "canary");
    scratch.makeFolder("canary/nested");
    const SafetyPolicy policy(scratch.root());
    const fs::path cache = scratch.path("Library/Caches/Codex");

    for (int run = 0; run < 40; ++run) {
        for (const char* swapped : {"sub", "deep/er/sub"}) {
            for (int i = 0; i < kFiles; ++i) {
                scratch.writeText(fs::path("Library/Caches/Codex") / swapped / ("f" + std::to_string(i)), "x");
            }
            scratch.makeFolder(fs::path("Library/Caches/Codex") / swapped / "nested");
        }
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const std::string parked = (cache / ".parked").native();
            for (unsigned round = 0; !stop.load(); ++round) {
                const std::string sub = (cache / (round % 2 == 0 ? "sub" : "deep/er/sub")).native();
                if (::rename(sub.c_str(), parked.c_str()) != 0) continue;
                ::symlink(canary.c_str(), sub.c_str());
                std::this_thread::yield();
                ::unlink(sub.c_str());
                ::rename(parked.c_str(), sub.c_str());
            }
        });
        const DeletionOutcome outcome = CacheDeletion::removeDirectoryContents(policy, cache, {});
        stop = true;
        swapper.join();

        for (int i = 0; i < kFiles; ++i) {
            ASSERT_EQ(testing::readWholeFile(canary / ("f" + std::to_string(i))), "canary") << "run " << run;
        }
        ASSERT_TRUE(fs::is_directory(canary / "nested")) << "run " << run;
        ASSERT_TRUE(fs::is_directory(cache));
        fs::remove_all(cache / ".parked");
    }
}

}  // namespace
}  // namespace dustlark
