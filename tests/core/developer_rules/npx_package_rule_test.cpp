/*
 * Checks when an npx package folder may be removed and what it is called in the list. The decision
 * goes through layout, lock, running processes and age, and the first check that objects supplies
 * the reason. Tests therefore build a folder, add at most a few obstacles, date the entries last
 * and compare the exact reason text to see which check answered. The label is read separately from
 * package.json and falls back to the folder name whenever that file cannot be used.
 */
#include "core/developer_rules/npx_package_rule.h"

#include "tests/support/fixed_process_provider.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace dustlark {
namespace {

using namespace std::chrono_literals;
using testing::FixedProcessProvider;
using testing::ScratchHome;
using testing::setModificationTime;

// A fixed moment passed into each decision keeps the age limits exact to the nanosecond, whatever
// the real clock says.
const Date now = std::chrono::sys_days{std::chrono::year{2024} / 6 / 1} + 12h;
// 30 days of 86'400 seconds each.
constexpr auto thirtyDays = std::chrono::seconds(2'592'000);

// Decisions compare by text too, so these strings must match the rule's wording exactly. They are
// also what tells one blocking check from another.
const std::string notAnInstall = "This folder does not look like an npx install.";
const std::string installRunning = "An npx install or run is in progress (concurrency.lock is present).";
const std::string inUse = "A running process is using this package.";
const std::string recent = "Installed or updated within the last 30 days.";

TEST(NpxPackageRuleTest, PackageNamesAreSixteenLowerCaseHexadecimalDigits) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Several bad names are still 16 bytes long, so a length test alone would accept them. The
    // last has 14 digits plus one accented letter that takes two bytes in UTF-8, 14 + 2 = 16.
    const Case cases[] = {
        {"0123456789abcdef", true},
        {"ffffffffffffffff", true},
        {"0123456789ABCDEF", false},
        {"0123456789abcde", false},
        {"0123456789abcdef0", false},
        {"0123456789abcdeg", false},
        {"", false},
        {"0123456789abcde-", false},
        {"0123456789abcd\xc3\xa9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NpxPackageRule::isPackageName(c.name), c.valid) << c.name;
}

// A package folder whose every entry was last changed long ago; tests make
// some entries newer or add markers.
class NpxPackageFixture : public ::testing::Test {
protected:
    // With both flags false the result is an empty folder that fails the layout test. Everything
    // made here carries the current time, so a test about age has to call dateEverything
    // afterwards.
    std::filesystem::path makePackage(bool withNodeModules = true, bool withManifest = true) {
        const auto folder = home.makeFolder(".npm/_npx/0123456789abcdef");
        if (withNodeModules) home.makeFolder(".npm/_npx/0123456789abcdef/node_modules/left-pad");
        if (withManifest) home.writeText(".npm/_npx/0123456789abcdef/package.json", R"({"dependencies":{}})");
        return folder;
    }
    // Dates the folder and the entries in it; the folder last, because
    // creating entries changes its date.
    void dateEverything(const std::filesystem::path& folder, Date date) {
        // Only direct entries are dated; node_modules/left-pad keeps its fresh time. The eligible
        // results below therefore also show that the rule does not look that deep. A symbolic link
        // gets the date itself, not its target.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) setModificationTime(entry.path(), date);
        setModificationTime(folder, date);
    }

    ScratchHome home;
    FixedProcessProvider noProcesses;
};

TEST_F(NpxPackageFixture, LayoutNeedsANodeModulesFolderOrAPackageManifest) {
    struct Case {
        const char* what;
        void (*build)(const ScratchHome&);
        bool expected;
    };
    // The manifest only has to exist, its content is not parsed here. For node_modules the kind
    // matters: a plain file is refused, while a link counts when it leads to a folder.
    const Case cases[] = {
        {"node_modules folder", [](const ScratchHome& h) { h.makeFolder("p/node_modules"); }, true},
        {"package.json alone", [](const ScratchHome& h) { h.writeText("p/package.json", "not even JSON"); }, true},
        {"node_modules is a file", [](const ScratchHome& h) { h.writeText("p/node_modules", ""); }, false},
        {"node_modules links to a folder",
         [](const ScratchHome& h) {
             h.makeFolder("elsewhere");
             h.makeSymlink("p/node_modules", h.path("elsewhere"));
         },
         true},
        {"only a lock", [](const ScratchHome& h) { h.writeText("p/concurrency.lock", ""); }, false},
        {"empty folder", [](const ScratchHome& h) { h.makeFolder("p"); }, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own home, because they all build the same folder "p" and leftovers
        // would change the next result.
        ScratchHome scratch;
        c.build(scratch);
        EXPECT_EQ(NpxPackageRule::hasExpectedLayout(scratch.path("p")), c.expected) << c.what;
    }
}

TEST_F(NpxPackageFixture, TheLayoutTestComesBeforeTheLock) {
    const auto folder = makePackage(false, false);
    home.writeText(".npm/_npx/0123456789abcdef/concurrency.lock", "");
    dateEverything(folder, now - 400 * 24h);
    // The folder has a lock and also lacks both layout entries, so either check could block it.
    // Getting the layout reason proves which one runs first.
    EXPECT_EQ(NpxPackageRule::decide(folder, now, noProcesses), DeveloperCacheDecision::blocked(notAnInstall));
}

TEST_F(NpxPackageFixture, ALockBlocksHoweverOldThePackageIs) {
    const auto folder = makePackage();
    home.writeText(".npm/_npx/0123456789abcdef/concurrency.lock", "");
    // Dated after the lock is written, so the lock is 400 days old as well. Its mere presence
    // blocks; there is no age at which it is ignored.
    dateEverything(folder, now - 400 * 24h);
    EXPECT_EQ(NpxPackageRule::decide(folder, now, noProcesses), DeveloperCacheDecision::blocked(installRunning));
}

TEST_F(NpxPackageFixture, APackageInUseIsBlockedBeforeItsAgeIsLookedAt) {
    const auto folder = makePackage();
    dateEverything(folder, now - 400 * 24h);
    // This baseline shows that the folder passes every check when nothing runs, so the blocked
    // results below can come only from the process provider.
    EXPECT_EQ(NpxPackageRule::decide(folder, now, noProcesses), DeveloperCacheDecision::eligible());

    // A process path deep inside the package counts as use of the package.
    const FixedProcessProvider usingIt({folder / "node_modules/left-pad"});
    EXPECT_EQ(NpxPackageRule::decide(folder, now, usingIt), DeveloperCacheDecision::blocked(inUse));
    // A neighbour under the same _npx root must not count, so matching on the shared parent would
    // be too broad.
    const FixedProcessProvider usingASibling({home.path(".npm/_npx/fedcba9876543210")});
    EXPECT_EQ(NpxPackageRule::decide(folder, now, usingASibling), DeveloperCacheDecision::eligible());
    // Not knowing is treated like being in use, so a failed process query never leads to removal.
    EXPECT_EQ(NpxPackageRule::decide(folder, now, FixedProcessProvider::cannotTell()),
              DeveloperCacheDecision::blocked(inUse));
}

TEST_F(NpxPackageFixture, TheNewestOfTheFolderAndItsEntriesCounts) {
    struct Case {
        const char* what;
        const char* newerEntry;  // nullptr: the folder itself
        Date newerDate;
        DeveloperCacheDecision expected;
    };
    // An age of exactly 2'592'000 seconds is enough, and one nanosecond less is not, so ages must
    // not be rounded to seconds or days. A future date gives a negative age and counts as recent.
    // README.md changed an hour ago has no effect, because only the folder and certain named
    // entries are considered.
    const Case cases[] = {
        {"node_modules changed 29 days ago", "node_modules", now - 29 * 24h, DeveloperCacheDecision::blocked(recent)},
        {"package.json changed 29 days ago", "package.json", now - 29 * 24h, DeveloperCacheDecision::blocked(recent)},
        {"lock file changed 29 days ago", "package-lock.json", now - 29 * 24h, DeveloperCacheDecision::blocked(recent)},
        {"other entries do not count", "README.md", now - 1h, DeveloperCacheDecision::eligible()},
        {"exactly thirty days", nullptr, now - thirtyDays, DeveloperCacheDecision::eligible()},
        {"one second newer", nullptr, now - thirtyDays + 1s, DeveloperCacheDecision::blocked(recent)},
        {"one nanosecond newer", nullptr, now - thirtyDays + 1ns, DeveloperCacheDecision::blocked(recent)},
        {"dated in the future", nullptr, now + 24h, DeveloperCacheDecision::blocked(recent)},
    };
    for (const Case& c : cases) {
        ScratchHome scratch;
        const auto folder = scratch.makeFolder("pkg");
        scratch.makeFolder("pkg/node_modules");
        scratch.writeText("pkg/package.json", "{}");
        scratch.writeText("pkg/package-lock.json", "{}");
        scratch.writeText("pkg/README.md", "");
        // The 40-day base has to come before the single newer date, which it would otherwise
        // overwrite.
        dateEverything(folder, now - 40 * 24h);
        if (c.newerEntry != nullptr) {
            setModificationTime(folder / c.newerEntry, c.newerDate);
        } else {
            setModificationTime(folder, c.newerDate);
        }
        EXPECT_EQ(NpxPackageRule::decide(folder, now, noProcesses), c.expected) << c.what;
    }
}

TEST_F(NpxPackageFixture, ALinkedManifestCountsWithTheLinksOwnDate) {
    const auto folder = makePackage(true, false);
    const auto target = home.writeText("fresh.json", "{}");
    home.makeSymlink(".npm/_npx/0123456789abcdef/package.json", target);
    dateEverything(folder, now - 40 * 24h);
    // The target is an hour old while the link to it is 40 days old. Following the link would
    // block the package as recent.
    setModificationTime(target, now - 1h);
    EXPECT_EQ(NpxPackageRule::decide(folder, now, noProcesses), DeveloperCacheDecision::eligible());
}

TEST_F(NpxPackageFixture, TheLabelIsTheFirstDependencyNameOrTheFolderName) {
    struct Case {
        const char* what;
        std::string manifest;  // "" for no package.json
        const char* label;
    };
    // The brackets balance, so this is well-formed JSON. A parser that calls itself for each level
    // could exhaust the stack at 100'000 levels; the label must come back normally instead.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The first name is the first in sorted order, not in file order: b-tool is written first but
    // a-tool wins, and the devDependencies entry "0" is not considered. One version that is not a
    // string spoils the whole list, so b-tool is not used as a substitute.
    const Case cases[] = {
        {"sorted names", R"({"name":"x","dependencies":{"b-tool":"1.0.0","a-tool":"^2"},"devDependencies":{"0":"1"}})",
         "a-tool"},
        {"one dependency", R"({"dependencies":{"create-vite":"5.2.0"}})", "create-vite"},
        {"no dependencies key", R"({"name":"x"})", "0123456789abcdef"},
        {"null dependencies", R"({"dependencies":null})", "0123456789abcdef"},
        {"empty dependencies", R"({"dependencies":{}})", "0123456789abcdef"},
        {"a version that is a number", R"({"dependencies":{"a-tool":2,"b-tool":"1"}})", "0123456789abcdef"},
        {"dependencies as a list", R"({"dependencies":["a-tool"]})", "0123456789abcdef"},
        {"not an object", R"(["a-tool"])", "0123456789abcdef"},
        {"not JSON", "dependencies: a-tool", "0123456789abcdef"},
        {"cut short", R"({"dependencies":{"a-tool":"1)", "0123456789abcdef"},
        {"undecodable bytes", "{\"dependencies\":{\"a-\xff\xfe\":\"1\"}}", "0123456789abcdef"},
        {"nested without end", deep, "0123456789abcdef"},
        {"no package.json", "", "0123456789abcdef"},
    };
    for (const Case& c : cases) {
        ScratchHome scratch;
        const auto folder = scratch.makeFolder(".npm/_npx/0123456789abcdef");
        // An empty text stands for a missing file, so a zero-length package.json is not among
        // these cases.
        if (!c.manifest.empty()) scratch.writeText(".npm/_npx/0123456789abcdef/package.json", c.manifest);
        EXPECT_EQ(NpxPackageRule::label(folder), c.label) << c.what;
    }
}

TEST_F(NpxPackageFixture, AnOversizedManifestFallsBackToTheFolderName) {
    const auto folder = makePackage();
    std::string manifest = R"({"dependencies":{"a-tool":"1"},"padding":")";
    // The padding is 5'242'880 spaces inside a valid JSON string. Parsed in full the manifest
    // would give "a-tool", so the fallback can only come from its size.
    manifest += std::string(5 * 1024 * 1024, ' ') + "\"}";
    home.writeText(".npm/_npx/0123456789abcdef/package.json", manifest);
    EXPECT_EQ(NpxPackageRule::label(folder), "0123456789abcdef");
}

}  // namespace
}  // namespace dustlark
