#include "core/cleanup/cache_deletion.h"

#include "core/cleanup/anchored_tree.h"
#include "core/cleanup/cleanup_outcome_assessment.h"
#include "core/cleanup/file_preview.h"
#include "core/platform/parallel_folder_walk.h"
#include "tests/support/deep_folder_chain.h"
#include "tests/support/failing_folder_reads.h"
#include "tests/support/forked_child.h"
#include "tests/support/permission_obeying_thread.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stale_folder_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// Lets the process open descriptors numbered below `limit` only.
void setDescriptorLimit(rlim_t limit) {
    rlimit current{};
    ::getrlimit(RLIMIT_NOFILE, &current);
    current.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &current);
}

// Whether the child ran the case to its end. A case that could not be set up
// here is added to `notSetUp`, for the test to name at its end.
bool ranToItsEnd(const testing::ChildReport& report, const char* name, std::string& notSetUp) {
    if (report.end == testing::ChildReport::End::notSetUp) {
        notSetUp += std::string("\n") + name + ": " + report.text;
        return false;
    }
    EXPECT_EQ(report.end, testing::ChildReport::End::finished) << report.text;
    return true;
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
    const fs::path folderLink =
        scratch.makeSymlink("Library/Caches/Codex/sub/to-folder", scratch.path("elsewhere/data"));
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
    for (const char* gone : {"a.bin", "sub/b.bin", "sub/deeper", "empty"})
        EXPECT_FALSE(isPresent(cache / gone)) << gone;
    // The folder holding a protected file, or a link, stays without a failure.
    EXPECT_TRUE(isPresent(kept));
    EXPECT_TRUE(fs::is_symlink(folderLink));
    EXPECT_TRUE(fs::is_symlink(fileLink));
    EXPECT_EQ(testing::readWholeFile(outside), "xxxxxxxxxx");
}

TEST(CacheDeletionTest, EmptyingAMissingFolderDoesNothing) {
    ScratchHome scratch;
    EXPECT_EQ(
        CacheDeletion::removeDirectoryContents(SafetyPolicy(scratch.root()), scratch.path("Library/Caches/Codex"), {}),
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
        const DeletionOutcome emptying = CacheDeletion::removeDirectoryContents(policy, folder, {});
        EXPECT_EQ(emptying.failures, std::vector<std::string>{cacheRefusal});
        EXPECT_TRUE(emptying.endedAtTheFolder);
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
    EXPECT_EQ(
        CacheDeletion::removeDeveloperChild(SafetyPolicy(scratch.root()), scratch.path(".npm/_npx/0123456789abcdef")),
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

// A chain far deeper than the descriptors the process may hold, and than any
// path the system accepts: each way of deleting empties it in one pass.
TEST(CacheDeletionTest, ChainsThousandsOfLevelsDeepAreEmptiedWithFewDescriptors) {
    constexpr int depth = 3000;
    enum class Left { emptyFolder, nothing, emptyFolders };
    struct Case {
        const char* name;
        const char* folder;
        std::function<DeletionOutcome(const SafetyPolicy&, const fs::path&)> remove;
        Left left;
    };
    const auto now = std::chrono::system_clock::now();
    const Case cases[] = {
        {"emptying", "Library/Caches/Codex",
         [](const SafetyPolicy& policy, const fs::path& folder) {
             return CacheDeletion::removeDirectoryContents(policy, folder, {});
         },
         Left::emptyFolder},
        {"developer child", ".npm/_npx/0123456789abcdef",
         [](const SafetyPolicy& policy, const fs::path& folder) {
             return CacheDeletion::removeDeveloperChild(policy, folder);
         },
         Left::nothing},
        // Every file counts as aged two days on.
        {"aged files", "Library/Caches/Homebrew",
         [now](const SafetyPolicy& policy, const fs::path& folder) {
             return CacheDeletion::removeAgedFiles(policy, folder, 1, {}, now + std::chrono::hours(48));
         },
         Left::emptyFolders},
    };
    // At 64 descriptors the walk cannot keep its usual 64 folders open and
    // must share what the process has.
    for (const rlim_t limit : {rlim_t{256}, rlim_t{64}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << limit << " descriptors");
            ScratchHome scratch;
            const fs::path folder = scratch.makeFolder(c.folder);
            const std::int64_t bytes = testing::buildDeepChain(folder, depth);

            rlimit previous{};
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
            rlimit tight = previous;
            tight.rlim_cur = limit;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
            const DeletionOutcome outcome = c.remove(SafetyPolicy(scratch.root()), folder);
            ::setrlimit(RLIMIT_NOFILE, &previous);

            EXPECT_EQ(outcome.failures, std::vector<std::string>{});
            EXPECT_EQ(outcome.removedCount, testing::deepChainFileCount(depth));
            EXPECT_EQ(outcome.reclaimedBytes, bytes);
            EXPECT_EQ(outcome.protectedCount, 0);
            switch (c.left) {
                case Left::emptyFolder: EXPECT_TRUE(fs::is_empty(folder)); break;
                case Left::nothing: EXPECT_FALSE(isPresent(folder)); break;
                case Left::emptyFolders:
                    EXPECT_TRUE(fs::is_directory(folder / "d/d/d"));
                    testing::removeDeepChain(folder);
                    break;
            }
        }
    }
}

// A folder and a file of the home folder bind-mounted into each kind of
// cache: removal stays on the cache's own file system, leaves what is mounted
// in place and counts it as protected, and the plan leaves it out the same
// way, so that the plan's count is what the removal removes. Mounting needs
// root and a private mount namespace, made in a child process so that the
// mounts end with it.
TEST(CacheDeletionTest, WhatIsMountedInsideACacheIsLeftInPlaceAndOutOfThePlan) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root; this test runs only as root";
    ScratchHome scratch;
    const fs::path behind = scratch.writeText("outside/behind.bin", "not a cache file");
    const fs::path behindFile = scratch.writeText("outside-file.bin", "not a cache file");
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 60);
    testing::setModificationTime(behind, old);
    testing::setModificationTime(behindFile, old);
    struct Case {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"emptying", "Library/Caches/Codex"},
        {"developer child", ".npm/_npx/0123456789abcdef"},
        {"aged files", "Library/Caches/Homebrew"},
    };
    for (const Case& c : cases) {
        const fs::path own = scratch.makeFile(fs::path(c.folder) / "own.bin", 3000);
        testing::setModificationTime(own, old);
        scratch.makeFolder(fs::path(c.folder) / "mounted");
        scratch.makeFile(fs::path(c.folder) / "mounted-file");
    }

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        auto report = [&](const std::string& text) {
            [[maybe_unused]] const ssize_t written = ::write(channel[1], text.data(), text.size());
        };
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report(std::string("no private mount namespace: ") + std::strerror(errno));
            ::_exit(77);
        }
        for (const Case& c : cases) {
            const fs::path folder = scratch.path(c.folder);
            if (::mount(behind.parent_path().c_str(), (folder / "mounted").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(behindFile.c_str(), (folder / "mounted-file").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                report(std::string("bind mount refused: ") + std::strerror(errno));
                ::_exit(77);
            }
        }
        const SafetyPolicy policy(scratch.root());
        const auto now = std::chrono::system_clock::now();
        std::ostringstream results;
        for (const Case& c : cases) {
            const fs::path folder = scratch.path(c.folder);
            FilePreview plan;
            DeletionOutcome outcome;
            const std::string name = c.name;
            if (name == "emptying") {
                plan = CleanupPlanning::previewFiles(policy, folder, std::nullopt, {}, FilePreview::Purpose::deletion);
                outcome = CacheDeletion::removeDirectoryContents(policy, folder, {});
            } else if (name == "developer child") {
                plan = CleanupPlanning::previewDeveloperChild(policy, folder);
                outcome = CacheDeletion::removeDeveloperChild(policy, folder);
            } else {
                const auto cutoff = now - std::chrono::hours(24 * 30);
                plan = CleanupPlanning::previewFiles(policy, folder, cutoff, {}, FilePreview::Purpose::deletion);
                outcome = CacheDeletion::removeAgedFiles(policy, folder, 30, {}, now);
            }
            results << name << ": planned " << plan.count << ", removed " << outcome.removedCount << ", protected "
                    << outcome.protectedCount << ", failures " << outcome.failures.size() << "\n";
        }
        report(results.str());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string reported;
    char buffer[4096];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, count);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << reported;
    ASSERT_EQ(WEXITSTATUS(status), 0) << reported;

    // The developer child's folder stays: what is mounted in it keeps it from
    // being emptied, which its removal reports.
    EXPECT_EQ(reported,
              "emptying: planned 1, removed 1, protected 2, failures 0\n"
              "developer child: planned 1, removed 1, protected 2, failures 1\n"
              "aged files: planned 1, removed 1, protected 2, failures 0\n");
    EXPECT_EQ(testing::readWholeFile(behind), "not a cache file");
    EXPECT_EQ(testing::readWholeFile(behindFile), "not a cache file");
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

// A folder moved out of a cache while the cache is cleaned (out of the home
// folder, or into Documents) holds the user's files from then on: the walk
// still holds it open, yet nothing put there after the move is removed, and
// the move is a failure of the cache. The move is made between two removals,
// once the first subfolder has been emptied.
TEST(CacheDeletionTest, AFolderMovedAwayDuringCleanupKeepsWhatArrivesThere) {
    constexpr int kFolders = 12;
    constexpr int kFiles = 4;
    enum class Kind { emptying, agedFiles, developerChild };
    struct Case {
        const char* name;
        Kind kind;
        const char* root;
        const char* moved;
    };
    const Case cases[] = {
        {"emptying", Kind::emptying, "Library/Caches/Codex", "a"},
        {"emptying, a folder below", Kind::emptying, "Library/Caches/Codex", "a/b"},
        {"aged files", Kind::agedFiles, "Library/Caches/Homebrew", "a"},
        {"developer child", Kind::developerChild, ".npm/_npx/0123456789abcdef", "node_modules"},
    };
    const auto now = std::chrono::system_clock::now();
    const auto old = now - std::chrono::hours(24 * 90);
    for (const Case& c : cases) {
        for (const bool intoDocuments : {false, true}) {
            const std::string name = std::string(c.name) + (intoDocuments ? ", into Documents" : ", out of the home");
            ScratchHome scratch;
            const fs::path root = scratch.makeFolder(c.root);
            const fs::path moved = root / c.moved;
            for (int folder = 0; folder < kFolders; ++folder) {
                for (int file = 0; file < kFiles; ++file) {
                    const fs::path made = scratch.makeFile(
                        fs::path(c.root) / c.moved / ("x" + std::to_string(folder)) / ("f" + std::to_string(file)), 10);
                    testing::setModificationTime(made, old);
                }
            }
            scratch.makeFolder("Documents");
            const fs::path destination =
                intoDocuments ? scratch.path("Documents/a") : fs::path(scratch.root().native() + "-moved");

            std::vector<fs::path> late;
            setTreeChangeHook([&] {
                if (!late.empty()) return;
                int full = 0;
                for (int folder = 0; folder < kFolders; ++folder) {
                    const fs::path sub = moved / ("x" + std::to_string(folder));
                    if (isPresent(sub) && !fs::is_empty(sub)) ++full;
                }
                if (full == kFolders) return;
                fs::rename(moved, destination);
                // The user's program saves into the moved folders; old
                // contents copied in keep their dates.
                for (const auto& entry : fs::directory_iterator(destination)) {
                    const fs::path file = entry.path() / "late.bin";
                    std::ofstream(file) << "saved after the move";
                    testing::setModificationTime(file, old);
                    late.push_back(file);
                }
            });
            const SafetyPolicy policy(scratch.root());
            DeletionOutcome outcome;
            switch (c.kind) {
                case Kind::emptying: outcome = CacheDeletion::removeDirectoryContents(policy, root, {}); break;
                case Kind::agedFiles: outcome = CacheDeletion::removeAgedFiles(policy, root, 30, {}, now); break;
                case Kind::developerChild: outcome = CacheDeletion::removeDeveloperChild(policy, root); break;
            }
            setTreeChangeHook({});

            ASSERT_FALSE(late.empty()) << name;
            for (const fs::path& file : late) EXPECT_TRUE(isPresent(file)) << name << ": " << file;
            EXPECT_EQ(outcome.failures, std::vector<std::string>{moved.native() + ": moved during cleanup"}) << name;
            EXPECT_LT(outcome.removedCount, kFolders * kFiles) << name;
            fs::remove_all(destination);
        }
    }
}

// A chain deeper than the walk keeps open: on the way back up, folders whose
// descriptors were closed are opened again through "..". When one cannot be,
// the walk cannot go on; that folder is a failure and the cache is never
// reported whole, though every file was removed. The change hook takes the
// process's descriptors (by a limit of none) or the folder's read permission
// once the walk has climbed back to just below it; each case runs in a child
// process, whose descriptors and permissions it may take.
TEST(CacheDeletionTest, AFolderTheWalkCannotClimbBackToIsAFailure) {
    constexpr int depth = 100;
    // Far above the 64 folders a walk keeps open, so closed on the way down.
    constexpr int stuck = 10;
    struct Case {
        const char* name;
        std::function<void(const fs::path& stuckFolder)> takeAway;
        std::string cause;
    };
    const Case cases[] = {
        {"out of descriptors", [](const fs::path&) { setDescriptorLimit(0); }, "Too many open files"},
        {"no longer readable", [](const fs::path& stuckFolder) { ::chmod(stuckFolder.c_str(), 0300); },
         "Permission denied"},
        // A network file system whose server has lost the folder.
        {"a stale handle",
         [](const fs::path&) {
             if (!testing::makeFolderReopensStale()) testing::notSetUp("no seccomp filter can be set here");
         },
         "Stale file handle"},
    };
    // A case that cannot be set up here is named at the end; the others run.
    std::string notSetUp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchHome scratch;
        const fs::path cache = scratch.makeFolder("Library/Caches/Codex");
        fs::path chain = "Library/Caches/Codex";
        std::vector<fs::path> levels{cache};
        for (int level = 1; level <= depth; ++level) {
            chain /= "d";
            levels.push_back(scratch.path(chain));
        }
        scratch.makeFile(chain / "f", 10);

        const testing::ChildReport report = testing::runInForkedChild([&] {
            // Folder `stuck + 2` is removed as the walk stands in `stuck + 1`,
            // which it leaves next, for `stuck`.
            bool taken = false;
            setTreeChangeHook([&] {
                if (taken || isPresent(levels[stuck + 2])) return;
                c.takeAway(levels[stuck]);
                taken = true;
            });
            DeletionOutcome outcome;
            rlimit descriptors{};
            ::getrlimit(RLIMIT_NOFILE, &descriptors);
            if (!runObeyingPermissions([&] {
                    outcome = CacheDeletion::removeDirectoryContents(SafetyPolicy(scratch.root()), cache, {});
                    // The sanitizers' own checks need descriptors once the walk is over.
                    setDescriptorLimit(descriptors.rlim_cur);
                })) {
                testing::notSetUp("cannot give up the permission override here");
            }
            std::string text = "removed " + std::to_string(outcome.removedCount) + ", " +
                               (CleanupOutcomeAssessment::status(1, outcome.removedCount,
                                                                 static_cast<std::int64_t>(outcome.failures.size())) ==
                                        MaintenanceEntryStatus::partial
                                    ? "partial"
                                    : "cleaned");
            for (const std::string& failure : outcome.failures) text += "\n" + failure;
            return text;
        });
        if (!ranToItsEnd(report, c.name, notSetUp)) continue;

        EXPECT_EQ(report.text, "removed 1, partial\n" + levels[stuck].native() + ": " + c.cause);
        EXPECT_FALSE(isPresent(levels[stuck + 2]));
        EXPECT_TRUE(isPresent(levels[stuck + 1]));
    }
    if (!notSetUp.empty()) GTEST_SKIP() << "not set up here:" << notSetUp;
}

// A cache folder whose listing fails part way: a disk that fails with EIO, or
// a network file system whose server has lost the folder, after the first
// read of its entries went well. A seccomp filter stands in for that file
// system: once the first file is removed, every later read of a folder's
// entries fails with EIO. The cache holds more files than one read lists, so
// some files go before the walk ends at the next read. What was removed is
// reported with the failure, never as a cache where nothing was removed.
TEST(CacheDeletionTest, ACacheFolderWhoseListingFailsPartWayKeepsWhatWasRemoved) {
    // Names of 10 characters take 32 bytes of a 64 KB read: about 2000 a read.
    constexpr int fileCount = 5000;
    struct Case {
        const char* name;
        const char* folder;
        std::function<DeletionOutcome(const SafetyPolicy&, const fs::path&)> remove;
    };
    const auto now = std::chrono::system_clock::now();
    const Case cases[] = {
        {"emptying", "Library/Caches/Codex",
         [](const SafetyPolicy& policy, const fs::path& folder) {
             return CacheDeletion::removeDirectoryContents(policy, folder, {});
         }},
        {"developer child", ".npm/_npx/0123456789abcdef",
         [](const SafetyPolicy& policy, const fs::path& folder) {
             return CacheDeletion::removeDeveloperChild(policy, folder);
         }},
        // Every file counts as aged two days on.
        {"aged files", "Library/Caches/Homebrew",
         [now](const SafetyPolicy& policy, const fs::path& folder) {
             return CacheDeletion::removeAgedFiles(policy, folder, 1, {}, now + std::chrono::hours(48));
         }},
    };
    // A case that cannot be set up here is named at the end; the others run.
    std::string notSetUp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchHome scratch;
        const fs::path folder = scratch.makeFolder(c.folder);
        std::vector<std::pair<fs::path, std::int64_t>> files;
        for (int index = 0; index < fileCount; ++index) {
            char name[16];
            std::snprintf(name, sizeof name, "file-%05d", index);
            // Written here rather than by makeFile, which is slow under the
            // sanitizers for this many files.
            const fs::path file = folder / name;
            std::ofstream(file) << "0123456789";
            files.emplace_back(file, allocatedBytes(file));
        }

        const testing::ChildReport report = testing::runInForkedChild([&] {
            bool failing = false;
            setTreeChangeHook([&] {
                if (failing) return;
                if (!testing::makeFolderReadsFail(EIO)) testing::notSetUp("no seccomp filter can be set here");
                failing = true;
            });
            const DeletionOutcome outcome = c.remove(SafetyPolicy(scratch.root()), folder);
            std::string text = "removed " + std::to_string(outcome.removedCount) + ", reclaimed " +
                               std::to_string(outcome.reclaimedBytes) +
                               (outcome.endedAtTheFolder ? ", ended at the folder" : "");
            for (const std::string& failure : outcome.failures) text += "\n" + failure;
            return text;
        });
        if (!ranToItsEnd(report, c.name, notSetUp)) continue;

        std::int64_t gone = 0;
        std::int64_t goneBytes = 0;
        for (const auto& [file, bytes] : files) {
            if (isPresent(file)) continue;
            ++gone;
            goneBytes += bytes;
        }
        EXPECT_GT(gone, 0);
        EXPECT_LT(gone, fileCount);
        EXPECT_EQ(report.text, "removed " + std::to_string(gone) + ", reclaimed " + std::to_string(goneBytes) +
                                   "\nCould not enumerate " + folder.native() + ". Input/output error.");
    }
    if (!notSetUp.empty()) GTEST_SKIP() << "not set up here:" << notSetUp;
}

// Failures that the system's own texts would misname: the inotify watch
// limit ("No space left on device" on a disk cleaner), no inotify instance or
// no /proc (nothing but "Could not enumerate"), a queue of reported moves that
// overflowed (nothing moved), a folder mounted on after it was listed
// ("Invalid cross-device link"); the aged-file cleanup, which passes over the
// folders it cannot walk, counts such a folder as protected, as it counts
// what was mounted before it began. Each case runs in a child process with its
// own user and mount namespaces, where it sets its own inotify limits and
// mounts without touching the machine's.
TEST(CacheDeletionTest, FailuresOfTheWalkNameTheirRealCause) {
    ScratchHome scratch;
    const fs::path cache = scratch.path("Library/Caches/Codex");
    const fs::path outside = scratch.writeText("outside/keep.txt", "not a cache file").parent_path();
    // The folders from the home folder to the cache, each watched for moves.
    const fs::path belowHome = fs::relative(cache, scratch.root());
    const long wayDown = std::distance(belowHome.begin(), belowHome.end()) + 1;
    const auto writeLimit = [](const char* setting, long value) {
        const std::string file = std::string("/proc/sys/user/") + setting;
        std::FILE* stream = std::fopen(file.c_str(), "w");
        if (stream == nullptr || std::fprintf(stream, "%ld", value) < 0 || std::fclose(stream) != 0) {
            testing::notSetUp("cannot set " + file + ": " + std::strerror(errno));
        }
    };
    // The folder not entered yet when the first file goes: its subfolder is
    // mounted on before the walk lists the folder that holds it, so the walk
    // meets a mount point that was not there when the cleanup began.
    const auto mountBelowTheFirstLevel = [&] {
        for (const char* folder : {"d1", "d2"}) {
            if (isPresent(cache / folder / "f") &&
                ::mount("none", (cache / folder / "s1").c_str(), "tmpfs", 0, nullptr) != 0) {
                testing::notSetUp(std::string("tmpfs mount refused: ") + std::strerror(errno));
            }
        }
    };
    struct Case {
        const char* name;
        // In the child, before the removal.
        std::function<void()> prepare;
        // Once, after the first removal.
        std::function<void()> meanwhile;
        // The one failure expected, if any, once the child has ended.
        std::function<std::string()> failure;
        // The items expected to be counted as protected.
        std::int64_t protectedCount = 0;
        std::function<DeletionOutcome(const SafetyPolicy&, const fs::path&)> remove = [](const SafetyPolicy& policy,
                                                                                         const fs::path& folder) {
            return CacheDeletion::removeDirectoryContents(policy, folder, {});
        };
    };
    // Every file counts as aged two days on.
    const auto agedFilesRemoval = [now = std::chrono::system_clock::now()](const SafetyPolicy& policy,
                                                                           const fs::path& folder) {
        return CacheDeletion::removeAgedFiles(policy, folder, 1, {}, now + std::chrono::hours(48));
    };
    const Case cases[] = {
        {"inotify watches used up",
         // The folders down to the cache and one folder below it can be
         // watched; the walk goes two levels deeper.
         [&] { writeLimit("max_inotify_watches", wayDown + 1); }, [] {},
         [&] {
             return cache.native() +
                    "/d1/s1/s2: too many folders are watched for changes; see fs.inotify.max_user_watches";
         }},
        {"no inotify instance left", [&] { writeLimit("max_inotify_instances", 0); }, [] {},
         [&] {
             return "Could not enumerate " + cache.native() +
                    ". Too many inotify instances are in use; see fs.inotify.max_user_instances.";
         }},
        {"no /proc",
         [] {
             if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
                 testing::notSetUp(std::string("cannot hide /proc: ") + std::strerror(errno));
             }
         },
         [] {},
         [&] {
             return "Could not enumerate " + cache.native() + ". Folders cannot be watched for changes without /proc.";
         }},
        // The process has descriptors left for the tree's folders only: the
        // watch's instance cannot be made, though no inotify limit is reached.
        {"the process out of descriptors",
         [&] {
             setDescriptorLimit(64);
             std::vector<int> taken;
             for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                 taken.push_back(descriptor);
             // One for each folder from the home folder down to the cache.
             for (long index = 0; index < wayDown && !taken.empty(); ++index) {
                 ::close(taken.back());
                 taken.pop_back();
             }
         },
         [] {}, [&] { return "Could not enumerate " + cache.native() + ". Too many open files."; }},
        // More renames in the cache than the watch's queue holds, as when
        // the cleanup is stopped for a while and the cache goes on changing.
        {"more changes than the watch holds", [] {},
         [&] {
             long queued = 16384;
             if (std::FILE* stream = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
                 if (std::fscanf(stream, "%ld", &queued) != 1) queued = 16384;
                 std::fclose(stream);
             }
             const fs::path names[] = {cache / "churn", cache / "churned"};
             std::ofstream(names[0]) << "x";
             for (long rename = 0; rename <= queued; ++rename) {
                 ::rename(names[rename % 2].c_str(), names[(rename + 1) % 2].c_str());
             }
         },
         [&] {
             return cache.native() + ": changes in the cache could not be followed, so the rest was left in place";
         }},
        // The folder not entered yet when the first file goes is mounted on.
        {"a folder mounted on after it was listed", [] {},
         [&] {
             for (const char* folder : {"d1", "d2"}) {
                 if (isPresent(cache / folder / "f") &&
                     ::mount(outside.c_str(), (cache / folder).c_str(), nullptr, MS_BIND, nullptr) != 0) {
                     testing::notSetUp(std::string("bind mount refused: ") + std::strerror(errno));
                 }
             }
         },
         [&] {
             const fs::path left = cache / (isPresent(cache / "d1/f") ? "d1" : "d2");
             return left.native() + ": became a mount point during cleanup and was left in place";
         }},
        {"a folder below the first level mounted on before its folder was listed", [] {}, mountBelowTheFirstLevel,
         [&] {
             const fs::path left = cache / (isPresent(cache / "d1/s1/f") ? "d1/s1" : "d2/s1");
             return left.native() + ": became a mount point during cleanup and was left in place";
         }},
        {"the aged-file cleanup meeting a folder mounted on since it began", [] {}, mountBelowTheFirstLevel,
         [] { return std::string(); }, 1, agedFilesRemoval},
    };
    // A case that cannot be set up here is named at the end; the others run.
    std::string notSetUp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"d1/f", "d1/s1/f", "d1/s1/s2/f", "d2/f", "d2/s1/f"}) {
            scratch.makeFile(fs::path("Library/Caches/Codex") / file, 10);
        }
        const testing::ChildReport report = testing::runInForkedChild([&] {
            testing::enterOwnNamespaces();
            c.prepare();
            bool happened = false;
            setTreeChangeHook([&] {
                if (happened) return;
                happened = true;
                c.meanwhile();
            });
            const DeletionOutcome outcome = c.remove(SafetyPolicy(scratch.root()), cache);
            std::string text;
            for (const std::string& failure : outcome.failures) text += failure + "\n";
            return text + "protected " + std::to_string(outcome.protectedCount);
        });
        if (ranToItsEnd(report, c.name, notSetUp)) {
            const std::string failure = c.failure();
            EXPECT_EQ(report.text,
                      (failure.empty() ? "" : failure + "\n") + "protected " + std::to_string(c.protectedCount));
        }
        EXPECT_EQ(testing::readWholeFile(outside / "keep.txt"), "not a cache file");
        fs::remove_all(cache);
    }
    if (!notSetUp.empty()) GTEST_SKIP() << "not set up here:" << notSetUp;
}

// What a plan says of a folder its walk could not count whole: the cause
// after the sentence, in words a user can act on.
TEST(CacheDeletionTest, AFolderThatCouldNotBeCountedWholeIsNamedWithItsCause) {
    EXPECT_EQ(CacheDeletion::enumerationFailure("/h/.cache/Codex", EMFILE),
              "Could not enumerate /h/.cache/Codex. Too many open files.");
    EXPECT_EQ(CacheDeletion::enumerationFailure("/h/.cache/Codex", ParallelFolderWalk::movedDuringWalk),
              "Could not enumerate /h/.cache/Codex. Part of it moved while it was being read.");
    EXPECT_EQ(CacheDeletion::enumerationFailure("/h/.cache/Codex", EACCES),
              "Could not enumerate /h/.cache/Codex. Permission denied.");
    // A network file system's stale handle is no move.
    EXPECT_EQ(CacheDeletion::enumerationFailure("/h/.cache/Codex", ESTALE),
              "Could not enumerate /h/.cache/Codex. Stale file handle.");
}

}  // namespace
}  // namespace dustlark
