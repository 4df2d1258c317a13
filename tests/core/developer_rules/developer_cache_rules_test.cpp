/*
 * Covers the layer that maps a cleanup candidate to one of the two developer cache rules and asks
 * that rule again just before removal. An identifier's prefix picks the rule, the rule reads file
 * times, markers and links from disk, and the answer is a decision that compares by kind and text.
 * The tests work on real files in a scratch home, so the order in which entries are created and
 * dated matters.
 */
#include "core/developer_rules/developer_cache_rules.h"

#include "core/developer_rules/developer_child_rule.h"
#include "core/developer_rules/developer_file_times.h"
#include "tests/support/fixed_process_provider.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace dustlark {
namespace {

using namespace std::chrono_literals;
using testing::FixedProcessProvider;
using testing::ScratchHome;
using testing::setModificationTime;

TEST(DeveloperChildRuleTest, TheIdentifierPrefixChoosesTheRule) {
    struct Case {
        const char* id;
        std::optional<DeveloperChildRule> rule;
    };
    // The prefix includes the colon, is case-sensitive and must stand at the very start. What
    // follows it is not examined here: "npx-package:" with nothing after it still yields the npx
    // rule, so callers need the separate name test as well.
    const Case cases[] = {
        {"npx-package:0123456789abcdef", DeveloperChildRule::npx},
        {"npx-package:", DeveloperChildRule::npx},
        {"playwright-browser:chromium-1140", DeveloperChildRule::playwright},
        {"claude-cache", std::nullopt},
        {"npx-package", std::nullopt},
        {"NPX-PACKAGE:0123456789abcdef", std::nullopt},
        {"x-npx-package:0123456789abcdef", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DeveloperChildRule::fromCandidateID(c.id), c.rule) << c.id;
}

TEST(DeveloperChildRuleTest, EachRuleHasItsPrefixRootAndNameTest) {
    const std::filesystem::path home = "/Users/someone";
    EXPECT_EQ(DeveloperChildRule::npx.idPrefix(), "npx-package:");
    EXPECT_EQ(DeveloperChildRule::playwright.idPrefix(), "playwright-browser:");
    EXPECT_EQ(DeveloperChildRule::npx.root(home), "/Users/someone/.npm/_npx");
    // The recheck test further down keeps its browser under Library/Caches instead. That works
    // because a recheck reads the links next to the browser it is given, not below this root.
    EXPECT_EQ(DeveloperChildRule::playwright.root(home), "/Users/someone/.cache/ms-playwright");
    EXPECT_TRUE(DeveloperChildRule::npx.isValidChildName("0123456789abcdef"));
    EXPECT_FALSE(DeveloperChildRule::npx.isValidChildName("chromium-1140"));
    EXPECT_TRUE(DeveloperChildRule::playwright.isValidChildName("chromium-1140"));
    EXPECT_FALSE(DeveloperChildRule::playwright.isValidChildName("0123456789abcdef"));
}

TEST(DeveloperCacheDecisionTest, EqualWhenCaseAndTextAreEqual) {
    EXPECT_EQ(DeveloperCacheDecision::blocked("a"), DeveloperCacheDecision::blocked("a"));
    EXPECT_NE(DeveloperCacheDecision::blocked("a"), DeveloperCacheDecision::blocked("b"));
    EXPECT_NE(DeveloperCacheDecision::blocked("a"), DeveloperCacheDecision::optIn("a"));
    // An empty reason must not make an opt-in equal to eligible, so comparing the texts alone is
    // not enough.
    EXPECT_NE(DeveloperCacheDecision::optIn(""), DeveloperCacheDecision::eligible());
    EXPECT_EQ(DeveloperCacheDecision::eligible(), DeveloperCacheDecision::eligible());
}

TEST(DeveloperFileTimesTest, ReadsTheItemsOwnTimeToTheNanosecond) {
    ScratchHome home;
    const auto file = home.writeText("file", "x");
    const auto link = home.makeSymlink("link", file);
    // The fraction uses all nine digits, so a reading cut to microseconds would end in 123'456'000
    // and fail the comparison.
    const Date fileTime = std::chrono::sys_days{std::chrono::year{2023} / 3 / 14} + 1h + 123'456'789ns;
    // The link is dated 100 days before its target, so following the link by mistake gives a
    // clearly different time.
    const Date linkTime = fileTime - 100 * 24h;
    setModificationTime(file, fileTime);
    setModificationTime(link, linkTime);
    EXPECT_EQ(DeveloperFileTimes::modified(file), fileTime);
    EXPECT_EQ(DeveloperFileTimes::modified(link), linkTime);
    EXPECT_EQ(DeveloperFileTimes::modified(home.path("missing")), std::nullopt);

    // A dangling link still has its own time.
    const auto dangling = home.makeSymlink("dangling", home.path("missing"));
    setModificationTime(dangling, linkTime);
    EXPECT_EQ(DeveloperFileTimes::modified(dangling), linkTime);
}

TEST(DeveloperFileTimesTest, ATimeBeyondTheDateRangeIsClamped) {
    ScratchHome home;
    const auto file = home.writeText("file", "x");
    // 2400-01-01: representable on this file system, not in a nanosecond Date.
    timespec times[2] = {{13'569'465'600, 0}, {13'569'465'600, 0}};
    // Both the access and the modification time are set. A refusal skips the test, because it says
    // nothing about the code being tested.
    if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) GTEST_SKIP() << "file system refuses";
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    // The call can succeed while the file system stores some other value, so the stored seconds
    // are read back before anything is expected of them.
    if (status.st_mtim.tv_sec != 13'569'465'600) GTEST_SKIP() << "file system cannot store the year 2400";
    // 13'569'465'600 seconds are about 1.36e19 nanoseconds, above the signed 64-bit limit of about
    // 9.22e18, which is reached in 2262. Clamping keeps such an item in the far future; an
    // overflow could make it look very old and so ready for removal.
    EXPECT_EQ(DeveloperFileTimes::modified(file), Date::max());
}

TEST(DeveloperCacheRulesTest, RecheckDecidesByTheIdentifier) {
    ScratchHome home;
    const Date now = std::chrono::system_clock::now();
    FixedProcessProvider noProcesses;

    const auto package = home.makeFolder(".npm/_npx/0123456789abcdef/node_modules");
    // Both node_modules and the package folder need an old date, since the newest of them decides.
    // Sixty days is well past the 30-day limit.
    setModificationTime(package, now - 60 * 24h);
    setModificationTime(package.parent_path(), now - 60 * 24h);
    EXPECT_EQ(DeveloperCacheRules::recheck("npx-package:0123456789abcdef", package.parent_path(), now, noProcesses),
              DeveloperCacheDecision::eligible());
    // The folder is a valid, old npx package, yet without a known prefix there is no decision at
    // all. nullopt means that no rule applies, which differs from blocked.
    EXPECT_EQ(DeveloperCacheRules::recheck("claude-cache", package.parent_path(), now, noProcesses), std::nullopt);

    // The Playwright references are read afresh from the browser's parent on
    // every recheck.
    const auto browser = home.makeFolder("Library/Caches/ms-playwright/chromium-1140");
    // Without this marker the browser would be blocked as incomplete and the links would never
    // matter.
    home.writeText(browser / "INSTALLATION_COMPLETE", "");
    const std::string id = "playwright-browser:chromium-1140";
    EXPECT_EQ(DeveloperCacheRules::recheck(id, browser, now, noProcesses),
              DeveloperCacheDecision::optIn("Playwright's project links could not be read, so this browser may be "
                                            "in use. Playwright will fail on its next run until you run `npx "
                                            "playwright install`."));
    home.makeFolder("Library/Caches/ms-playwright/.links");
    // The appended empty component adds a trailing slash, and parent_path() of such a path is the
    // browser folder itself. The recheck must still find .links beside the browser, or this would
    // come out as unreadable links.
    EXPECT_EQ(DeveloperCacheRules::recheck(id, browser / "", now, noProcesses), DeveloperCacheDecision::eligible());
    home.writeText("p/browsers.json", R"({"browsers":[{"name":"chromium","revision":"1140"}]})");
    // The link file holds the path of the folder containing browsers.json. Name and revision join
    // to chromium-1140, so the identifier that was eligible a moment ago now needs opting in.
    home.writeText("Library/Caches/ms-playwright/.links/x", home.path("p").native());
    EXPECT_EQ(DeveloperCacheRules::recheck(id, browser, now, noProcesses),
              DeveloperCacheDecision::optIn("Used by 1 project(s): " + home.path("p").native() +
                                            ". Playwright will fail on its next run until you run `npx playwright "
                                            "install`."));
}

}  // namespace
}  // namespace dustlark
