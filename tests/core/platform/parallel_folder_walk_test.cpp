// The folder walk on its own: every item once, in depth-first listing order,
// on any number of walkers; within the process's descriptor limit on deep
// trees; and never outside the walked tree when part of it is moved away
// while a walker is deep inside it.
#include "core/platform/parallel_folder_walk.h"

#include "core/platform/descriptor_budget.h"
#include "core/platform/folder_listing.h"
#include "core/scanning/system_facts.h"
#include "tests/support/deep_folder_chain.h"
#include "tests/support/forked_child.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;
using Links = ParallelFolderWalk::Links;
using Mounts = ParallelFolderWalk::Mounts;

// What a walk showed of one item: its path below the walked folder ("/a/b"),
// its kind and its size (-1 for a folder, which comes without a status).
struct Seen {
    std::string path;
    ItemKind kind;
    std::int64_t size;
    std::vector<std::uint32_t> order = {};

    bool operator==(const Seen& other) const { return path == other.path && kind == other.kind && size == other.size; }
};

std::string describe(const Seen& item) {
    const char* kind = item.kind == ItemKind::directory     ? "folder"
                       : item.kind == ItemKind::regularFile ? "file"
                                                            : "link";
    return std::string(kind) + " " + item.path + " (" + std::to_string(item.size) + ")";
}

// "" when both lists are equal, else where they first differ.
std::string firstDifference(const std::vector<Seen>& actual, const std::vector<Seen>& expected) {
    for (std::size_t index = 0; index < std::min(actual.size(), expected.size()); ++index) {
        if (!(actual[index] == expected[index])) {
            return "item " + std::to_string(index) + " is " + describe(actual[index]) + ", expected " +
                   describe(expected[index]);
        }
    }
    if (actual.size() != expected.size()) {
        return std::to_string(actual.size()) + " items, expected " + std::to_string(expected.size());
    }
    return "";
}

// The folder no walk enters in the ordering test.
constexpr const char* skippedName = "skipped";

// Depth-first listing order read independently through readdir: a folder's
// entries in listing order, then each of its subfolders in the same order.
void listDepthFirst(const fs::path& folder, const std::string& relative, Links links, std::vector<Seen>& items) {
    std::vector<std::string> subfolders;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string path = relative + "/" + name;
        struct stat status {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0) << path;
        if (S_ISDIR(status.st_mode)) {
            items.push_back({path, ItemKind::directory, -1});
            if (name != skippedName) subfolders.push_back(name);
        } else if (S_ISREG(status.st_mode)) {
            items.push_back({path, ItemKind::regularFile, status.st_size});
        } else if (S_ISLNK(status.st_mode) && links == Links::shown) {
            items.push_back({path, ItemKind::symbolicLink, status.st_size});
        }
    }
    for (const std::string& name : subfolders) listDepthFirst(folder / name, relative + "/" + name, links, items);
}

// Nested folders, a folder wide enough that its listing is read in pieces of
// more than 32 KiB (handed to other walkers as batches), chains deeper than
// the 64 folders a walker keeps open, a folder the visitor skips, and links
// to a file and a folder outside the tree and to a file inside it.
void buildTree(const ScratchHome& home) {
    for (int outer = 0; outer < 4; ++outer) {
        for (int inner = 0; inner < 4; ++inner) {
            const std::string folder = "tree/n" + std::to_string(outer) + "/m" + std::to_string(inner);
            for (int file = 0; file < 6; ++file) {
                home.makeFile(folder + "/f" + std::to_string(file), static_cast<std::size_t>(outer * 7 + file));
            }
        }
        home.makeFile("tree/n" + std::to_string(outer) + "/own", 100 + static_cast<std::size_t>(outer));
    }
    for (int file = 0; file < 4000; ++file) {
        home.makeFile("tree/wide/entry-with-a-longer-name-" + std::to_string(file), static_cast<std::size_t>(file % 9));
    }
    for (int chain = 0; chain < 3; ++chain) {
        testing::buildDeepChain(home.makeFolder("tree/chain" + std::to_string(chain)), 100 + 10 * chain);
    }
    home.makeFile("tree/top", 1234);
    home.makeFile(std::string("tree/n1/") + skippedName + "/inner/hidden", 10);
    home.makeFile("outside/far/file", 4321);
    home.makeSymlink("tree/to-outside-file", home.path("outside/far/file"));
    home.makeSymlink("tree/n2/to-outside-folder", home.path("outside"));
    home.makeSymlink("tree/n3/m1/to-own", "../own");
}

TEST(ParallelFolderWalkTest, SeesEveryItemOnceInDepthFirstOrderOnAnyNumberOfWalkers) {
    ScratchHome home;
    buildTree(home);
    const fs::path root = home.path("tree");
    // The full spelling, the root folder's ("/" adds nothing) and a relative one.
    const std::vector<std::string> rootTexts = {root.string(), "/", "relative/start"};

    for (const Links links : {Links::passedOver, Links::shown}) {
        std::vector<Seen> expected;
        listDepthFirst(root, "", links, expected);
        for (const unsigned workers : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(std::string(links == Links::shown ? "links shown" : "links passed over") + ", " +
                         std::to_string(workers) + " walkers");
            const ParallelFolderWalk walk(links, rootTexts, Mounts::crossed, workers);
            ASSERT_EQ(walk.workers(), workers);
            // Kept per walker: each index is used by one thread at a time.
            std::vector<std::vector<Seen>> seenBy(workers);
            std::vector<std::vector<std::string>> misspelledBy(workers);
            UniqueFileDescriptor descriptor = openWalkRoot(root.c_str());
            ASSERT_TRUE(descriptor.isOpen());
            const int walkError =
                walk.run(std::move(descriptor), [&](unsigned worker, const ParallelFolderWalk::Item& item) {
                    if (worker >= workers) {
                        ADD_FAILURE() << "walker index " << worker;
                        return Descent::skip;
                    }
                    const std::string& relative = item.paths.at(1);
                    if (item.paths.size() != 3 || relative.empty() || relative[0] != '/' ||
                        item.paths[0] != rootTexts[0] + relative || item.paths[2] != rootTexts[2] + relative) {
                        misspelledBy[worker].push_back(relative);
                    }
                    const std::int64_t size = item.status != nullptr ? item.status->st_size : -1;
                    if ((item.kind == ItemKind::directory) != (item.status == nullptr)) {
                        misspelledBy[worker].push_back(relative + " (status)");
                    }
                    seenBy[worker].push_back({relative, item.kind, size, item.order});
                    const bool skipped =
                        item.kind == ItemKind::directory && fs::path(relative).filename() == skippedName;
                    return skipped ? Descent::skip : Descent::enter;
                });
            EXPECT_EQ(walkError, 0);

            std::vector<Seen> seen;
            for (const std::vector<Seen>& part : seenBy) seen.insert(seen.end(), part.begin(), part.end());
            for (const std::vector<std::string>& part : misspelledBy) {
                EXPECT_EQ(part, std::vector<std::string>{}) << "paths not extending the root texts";
            }
            // One walker meets the items in depth-first listing order.
            if (workers == 1) {
                EXPECT_EQ(firstDifference(seen, expected), "");
            }

            std::map<std::string, int> times;
            for (const Seen& item : seen) ++times[item.path];
            std::vector<std::string> repeated;
            for (const auto& [path, count] : times) {
                if (count != 1) repeated.push_back(path);
            }
            EXPECT_EQ(repeated, std::vector<std::string>{}) << "seen more than once";

            std::sort(seen.begin(), seen.end(), [](const Seen& left, const Seen& right) {
                return ParallelFolderWalk::orderBefore(left.order, right.order);
            });
            EXPECT_EQ(firstDifference(seen, expected), "");
        }
    }
}

// Counts the descriptors open in the process by listing /proc/self/fd again
// through one listing opened beforehand, so that counting takes none more.
// Safe to call from several walkers at once; keeps the highest count.
class OpenDescriptors {
public:
    OpenDescriptors() : folder_(::opendir("/proc/self/fd")) {}
    ~OpenDescriptors() {
        if (folder_ != nullptr) ::closedir(folder_);
    }
    OpenDescriptors(const OpenDescriptors&) = delete;
    OpenDescriptors& operator=(const OpenDescriptors&) = delete;

    bool readable() const { return folder_ != nullptr; }

    std::size_t count() {
        const std::lock_guard lock(mutex_);
        ::rewinddir(folder_);
        std::size_t open = 0;
        while (const dirent* entry = ::readdir(folder_)) {
            if (entry->d_name[0] != '.') ++open;
        }
        highest_ = std::max(highest_, open);
        return open;
    }

    std::size_t highest() const { return highest_; }

private:
    DIR* folder_;
    std::mutex mutex_;
    std::size_t highest_ = 0;
};

// Lowers the soft RLIMIT_NOFILE for as long as it lives.
class SoftDescriptorLimit {
public:
    explicit SoftDescriptorLimit(rlim_t soft) {
        applied_ = ::getrlimit(RLIMIT_NOFILE, &previous_) == 0;
        rlimit lowered = previous_;
        lowered.rlim_cur = soft;
        applied_ = applied_ && soft <= previous_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftDescriptorLimit() {
        if (applied_) ::setrlimit(RLIMIT_NOFILE, &previous_);
    }
    SoftDescriptorLimit(const SoftDescriptorLimit&) = delete;
    SoftDescriptorLimit& operator=(const SoftDescriptorLimit&) = delete;

    bool applied() const { return applied_; }

private:
    rlimit previous_{};
    bool applied_ = false;
};

// Chains a few hundred folders deep side by side, so that every walker goes
// deep at once: walked under a low descriptor limit, on one walker and on
// several, every file is still seen, and the walk leaves at least a quarter
// of the limit to the rest of the process.
TEST(ParallelFolderWalkTest, SeesEveryFileOfDeepChainsWithinALowDescriptorLimit) {
    constexpr int chains = 6;
    constexpr int depth = 300;
    ScratchHome home;
    const fs::path root = home.makeFolder("deep");
    std::int64_t bytes = 0;
    for (int chain = 0; chain < chains; ++chain) {
        bytes += testing::buildDeepChain(home.makeFolder("deep/c" + std::to_string(chain)), depth);
    }

    for (const rlim_t limit : {rlim_t{64}, rlim_t{128}}) {
        for (const unsigned workers : {1u, 3u, 8u}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(workers) + " walkers");
            OpenDescriptors open;
            ASSERT_TRUE(open.readable());
            const std::size_t before = open.count();
            std::vector<std::int64_t> filesBy(workers);
            std::vector<std::int64_t> bytesBy(workers);
            {
                const SoftDescriptorLimit lowered(limit);
                ASSERT_TRUE(lowered.applied());
                UniqueFileDescriptor descriptor = openWalkRoot(root.c_str());
                ASSERT_TRUE(descriptor.isOpen());
                const ParallelFolderWalk walk(Links::passedOver, {}, Mounts::crossed, workers);
                const int walkError =
                    walk.run(std::move(descriptor), [&](unsigned worker, const ParallelFolderWalk::Item& item) {
                        open.count();
                        if (item.kind == ItemKind::regularFile) {
                            ++filesBy[worker];
                            bytesBy[worker] += static_cast<std::int64_t>(item.status->st_blocks) * 512;
                        }
                        return Descent::enter;
                    });
                EXPECT_EQ(walkError, 0);
            }
            std::int64_t files = 0;
            std::int64_t seenBytes = 0;
            for (unsigned worker = 0; worker < workers; ++worker) {
                files += filesBy[worker];
                seenBytes += bytesBy[worker];
            }
            EXPECT_EQ(files, std::int64_t{chains} * testing::deepChainFileCount(depth));
            EXPECT_EQ(seenBytes, bytes);
            EXPECT_LE(open.highest() - before, limit * 3 / 4) << before << " open before the walk";
        }
    }
}

// A chain 200 folders deep below the walked folder: each level n holds a
// file "f", a folder "s<n>" with a file "own", and (but the last) the next
// level "d". While a walker is at level 150, the visitor moves a folder about
// 80 levels further up, one whose parent's "s<n>" is still to be entered
// where there is one, into a folder beside the walked one, where it first
// puts an "s<n>" of its own. Climbing back, the walker reaches the moved folder's new parent
// through ".."; it must see that this is not the folder it left rather than
// enter the "s<n>" found there. Whatever the walk leaves unseen then, it ends
// (a hang fails on the test's time limit) saying it is not whole, and nothing
// outside the walked tree is ever shown.
TEST(ParallelFolderWalkTest, NeverLeavesTheTreeWhenAnOuterFolderIsMovedDuringTheWalk) {
    constexpr int depth = 200;
    constexpr int movingLevel = 150;
    constexpr int highestMoved = movingLevel - 80;
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " walkers");
        ScratchHome home;
        std::string level = "walked";
        for (int index = 1; index <= depth; ++index) {
            level += "/d";
            home.makeFile(level + "/f", 1);
            home.makeFile(level + "/s" + std::to_string(index) + "/own", 2);
        }
        home.makeFile("elsewhere/outside", 3);
        const fs::path root = home.path("walked");

        std::mutex mutex;
        std::set<int> enteredS;  // levels whose "s<n>" a walker has entered
        int movedLevel = 0;
        bool parentWaited = false;
        std::vector<std::string> outside;
        UniqueFileDescriptor descriptor = openWalkRoot(root.c_str());
        ASSERT_TRUE(descriptor.isOpen());
        const ParallelFolderWalk walk(Links::passedOver, {"/"}, Mounts::crossed, workers);
        const int walkError = walk.run(std::move(descriptor), [&](unsigned, const ParallelFolderWalk::Item& item) {
            const std::string& path = item.paths[0];
            const fs::path location(path);
            int levels = 0;
            for (const fs::path& part : location) levels += part == "d" ? 1 : 0;
            const std::lock_guard lock(mutex);
            if (location.filename() == "outside") outside.push_back(path);
            if (location.filename() == "own") enteredS.insert(levels);
            if (location.filename() == "f" && levels == movingLevel && movedLevel == 0) {
                // The deepest parent whose "s<n>" waits; several walkers may
                // have taken every one already, and then the highest.
                int parent = highestMoved;
                while (parent > 1 && enteredS.count(parent) != 0) --parent;
                parentWaited = enteredS.count(parent) == 0;
                std::string moved = root.string();
                for (int index = 0; index <= parent; ++index) moved += "/d";
                home.makeFile("elsewhere/s" + std::to_string(parent) + "/outside", 3);
                EXPECT_EQ(std::rename(moved.c_str(), home.path("elsewhere/moved").c_str()), 0) << moved;
                movedLevel = parent + 1;
            }
            return Descent::enter;
        });
        EXPECT_NE(movedLevel, 0) << "no folder was moved";
        // Whether a level lists "d" or "s<n>" first differs from level to
        // level; of 70 levels, one at least lists "d" first. The one walker
        // then could not climb back to it, and says that the walk is not
        // whole; of several, the one that climbs there may hold it open.
        if (workers == 1) {
            EXPECT_TRUE(parentWaited) << "every level listed its \"s<n>\" first";
            EXPECT_EQ(walkError, ParallelFolderWalk::movedDuringWalk);
        } else {
            EXPECT_TRUE(walkError == 0 || walkError == ParallelFolderWalk::movedDuringWalk) << walkError;
        }
        EXPECT_EQ(outside, std::vector<std::string>{});
    }
}

// In a process that has used up its descriptors, walkers that cannot open a
// subfolder wait for one, but only for a while: the walk ends with EMFILE, and
// a measurement that cannot even open its folder says it has no size rather
// than 0.
TEST(ParallelFolderWalkTest, AWalkOutOfDescriptorsEndsWithTheErrorInsteadOfWaitingForEver) {
    ScratchHome home;
    for (int folder = 0; folder < 8; ++folder) home.makeFile("tree/d" + std::to_string(folder) + "/e/f", 1);
    const fs::path root = home.path("tree");
    const testing::ChildReport report = testing::runInForkedChild([&] {
        UniqueFileDescriptor descriptor = openWalkRoot(root.c_str());
        if (!descriptor.isOpen()) testing::notSetUp("the tree cannot be opened");
        const SoftDescriptorLimit lowered(64);
        if (!lowered.applied()) testing::notSetUp("the descriptor limit cannot be lowered");
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        const ParallelFolderWalk walk(Links::passedOver, {}, Mounts::crossed, 4);
        const int error =
            walk.run(std::move(descriptor), [](unsigned, const ParallelFolderWalk::Item&) { return Descent::enter; });
        const std::optional<std::int64_t> size = SystemFacts::directorySize(root);
        return "walk: " + std::to_string(error) + ", size: " + (size ? std::to_string(*size) : "none");
    });
    ASSERT_NE(report.end, testing::ChildReport::End::notSetUp) << report.text;
    ASSERT_EQ(report.end, testing::ChildReport::End::finished) << "the walk never ended";
    EXPECT_EQ(report.text, "walk: " + std::to_string(EMFILE) + ", size: none");
}

// A visitor that throws, on the caller's thread or on a walker the walk
// started, stops every walker; the exception reaches the caller once all have
// ended, every descriptor of the walk is closed and every share of the budget
// given back.
TEST(ParallelFolderWalkTest, AVisitorsExceptionReachesTheCallerOnceEveryWalkerHasEnded) {
    ScratchHome home;
    for (int folder = 0; folder < 64; ++folder) {
        for (int file = 0; file < 20; ++file) {
            home.makeFile("tree/d" + std::to_string(folder) + "/e/f" + std::to_string(file), 1);
        }
    }
    const fs::path root = home.path("tree");
    const std::optional<std::int64_t> whole = SystemFacts::directorySize(root);
    ASSERT_GT(whole.value_or(0), 0);
    const std::size_t openBefore = openDescriptorCount();
    const std::size_t sharesBefore = DescriptorBudget::ofProcess().sharesInUse();
    for (const bool onTheCallersThread : {true, false}) {
        SCOPED_TRACE(onTheCallersThread ? "thrown on the caller's thread" : "thrown on a started walker");
        std::atomic<int> visits{0};
        std::atomic<bool> thrown{false};
        const ParallelFolderWalk walk(Links::passedOver, {}, Mounts::crossed, 8);
        UniqueFileDescriptor descriptor = openWalkRoot(root.c_str());
        ASSERT_TRUE(descriptor.isOpen());
        const auto visit = [&](unsigned worker, const ParallelFolderWalk::Item&) {
            // The caller's thread lingers, so that started walkers take work.
            if (worker == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            if ((worker == 0) == onTheCallersThread && ++visits > 40 && !thrown.exchange(true)) {
                throw std::runtime_error("visitor");
            }
            return Descent::enter;
        };
        EXPECT_THROW(static_cast<void>(walk.run(std::move(descriptor), visit)), std::runtime_error);
        EXPECT_TRUE(thrown);
        EXPECT_EQ(openDescriptorCount(), openBefore);
        EXPECT_EQ(DescriptorBudget::ofProcess().sharesInUse(), sharesBefore);
    }
    // A walk of the same tree sees it whole.
    EXPECT_EQ(SystemFacts::directorySize(root), whole);
}

// A root that is not open ends the walk at once with EBADF: nothing is
// visited, and the share the walk takes for its root is not kept.
TEST(ParallelFolderWalkTest, AClosedRootEndsTheWalkAtOnceAndKeepsNoShare) {
    const std::size_t sharesBefore = DescriptorBudget::ofProcess().sharesInUse();
    std::atomic<int> visits{0};
    const ParallelFolderWalk walk;
    const int error = walk.run(UniqueFileDescriptor(), [&](unsigned, const ParallelFolderWalk::Item&) {
        ++visits;
        return Descent::enter;
    });
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(DescriptorBudget::ofProcess().sharesInUse(), sharesBefore);
}

}  // namespace
}  // namespace dustlark
