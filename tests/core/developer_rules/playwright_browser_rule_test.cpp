/*
 * Checks when a downloaded Playwright browser may be removed. References are gathered first: each
 * file in .links names a folder whose browsers.json lists the browsers it needs. The decision then
 * takes those references together with the browser folder and the running processes, and blocks on
 * an incomplete install or a running process before it looks at the references. An empty set of
 * references means nobody needs the browser, whereas nullopt means that this could not be found
 * out, and the two lead to different decisions.
 */
#include "core/developer_rules/playwright_browser_rule.h"

#include "tests/support/fixed_process_provider.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <string>

namespace dustlark {
namespace {

using testing::FixedProcessProvider;
using testing::ScratchHome;

// Must stay above unreadableLinks, which is built from it; globals in one file are initialised
// from top to bottom.
const std::string reinstall = "Playwright will fail on its next run until you run `npx playwright install`.";
const DeveloperCacheDecision unreadableLinks = DeveloperCacheDecision::optIn(
    "Playwright's project links could not be read, so this browser may be in use. " + reinstall);

TEST(PlaywrightBrowserRuleTest, BrowserFolderNamesAreAFamilyAndABuildNumber) {
    struct Case {
        const char* name;
        bool valid;
    };
    // The family may contain underscores but no hyphen, and one hyphen separates it from a build
    // number of at least one digit. "chromium-+1140" would get past a number parser that accepts a
    // sign, so only digits may be allowed. The hyphenated spelling chromium-headless-shell, valid
    // in browsers.json, is not a folder name.
    const Case cases[] = {
        {"chromium-1140", true},
        {"chromium_headless_shell-1140", true},
        {"chromium_tip_of_tree_headless_shell-1", true},
        {"firefox_beta-1463", true},
        {"webkit-2035", true},
        {"ffmpeg-1010", true},
        {"winldd-1007", true},
        {"chromium", false},
        {"chromium-", false},
        {"chromium-12a", false},
        {"chromium-headless-shell-1140", false},
        {"mcp-chrome-1", false},
        {"ffmpeg_1010", false},
        {"Chromium-1140", false},
        {"-1140", false},
        {"chromium--1140", false},
        {"chromium-+1140", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaywrightBrowserRule::isBrowserDirectoryName(c.name), c.valid) << c.name;
}

// A Playwright root with browser folders and the projects that link to them.
struct PlaywrightRoot {
    std::filesystem::path root() const { return home.path("Library/Caches/ms-playwright"); }

    std::filesystem::path makeBrowser(const std::string& name, bool complete = true) {
        const auto folder = home.makeFolder(root() / name);
        // Leaving out the marker gives a folder that looks like an interrupted download.
        if (complete) home.writeText(folder / "INSTALLATION_COMPLETE", "");
        return folder;
    }
    // A project folder with a "browsers.json" holding `browsers`.
    std::string makeProject(const std::string& name, const std::string& browsers) {
        home.writeText("Development/" + name + "/node_modules/playwright-core/browsers.json", browsers);
        // This is the playwright-core folder, not the project's top folder. The same string goes
        // into the link file and appears in the decision text, so tests can reuse it for both.
        return home.path("Development/" + name + "/node_modules/playwright-core").native();
    }
    void link(const std::string& linkName, const std::string& contents) {
        // Writing the first link also brings .links into being, so tests that use link() do not
        // create that folder themselves.
        home.writeText(root() / ".links" / linkName, contents);
    }
    static std::string usesChromium1140() {
        // The extra keys "comment" and "installByDefault" must be ignored by the reader.
        return R"({"comment":"x","browsers":[{"name":"chromium","revision":"1140","installByDefault":true}]})";
    }

    ScratchHome home;
    FixedProcessProvider noProcesses;
};

// The helpers live in a plain struct because a class derived from ::testing::Test without a test
// body is abstract. A test that needs a fresh root for each case can create the struct directly.
class PlaywrightFixture : public ::testing::Test, public PlaywrightRoot {};

TEST_F(PlaywrightFixture, AnIncompleteInstallIsBlockedEvenWhenNothingNamesIt) {
    const auto browser = makeBrowser("chromium-1140", false);
    // With .links present and empty, nothing refers to the browser. It would be eligible if the
    // missing marker did not block it.
    home.makeFolder(root() / ".links");
    EXPECT_EQ(PlaywrightBrowserRule::decide(browser, PlaywrightBrowserRule::references(root()), noProcesses),
              DeveloperCacheDecision::blocked("This browser install is incomplete (no INSTALLATION_COMPLETE marker)."));
}

TEST_F(PlaywrightFixture, ABrowserInUseIsBlockedBeforeTheReferencesAreLookedAt) {
    const auto browser = makeBrowser("chromium-1140");
    const auto blocked = DeveloperCacheDecision::blocked("A running process is using this browser.");
    // nullopt references alone would give the unreadable-links answer, as the last check in this
    // test confirms. Getting blocked instead shows that the process check comes first.
    EXPECT_EQ(PlaywrightBrowserRule::decide(browser, std::nullopt, FixedProcessProvider({browser / "chrome-linux"})),
              blocked);
    EXPECT_EQ(PlaywrightBrowserRule::decide(browser, std::nullopt, FixedProcessProvider::cannotTell()), blocked);
    EXPECT_EQ(PlaywrightBrowserRule::decide(browser, std::nullopt, noProcesses), unreadableLinks);
}

TEST_F(PlaywrightFixture, WithAnEmptyLinksFolderEveryCompleteUnusedBrowserIsEligible) {
    const auto chromium = makeBrowser("chromium-1140");
    const auto firefox = makeBrowser("firefox-1463");
    home.makeFolder(root() / ".links");
    const auto references = PlaywrightBrowserRule::references(root());
    // The reading succeeded and found nothing, which is a present but empty value. Were it
    // nullopt, both browsers below would need opting in.
    ASSERT_EQ(references, PlaywrightReferences{});
    EXPECT_EQ(PlaywrightBrowserRule::decide(chromium, references, noProcesses), DeveloperCacheDecision::eligible());
    EXPECT_EQ(PlaywrightBrowserRule::decide(firefox, references, noProcesses), DeveloperCacheDecision::eligible());
}

TEST_F(PlaywrightFixture, WithoutALinksFolderEveryBrowserIsOptIn) {
    const auto chromium = makeBrowser("chromium-1140");
    // A missing .links folder is not the same as an empty one: it is unknown who uses the
    // browsers, so none may be called eligible.
    EXPECT_EQ(PlaywrightBrowserRule::references(root()), std::nullopt);
    EXPECT_EQ(PlaywrightBrowserRule::decide(chromium, PlaywrightBrowserRule::references(root()), noProcesses),
              unreadableLinks);
}

TEST_F(PlaywrightFixture, ReferencesCollectKeysAndProjectsInLinkOrder) {
    // Hyphens in a browser name become underscores before the revision is added:
    // chromium-headless-shell with 1140 gives chromium_headless_shell-1140, the spelling of the
    // folder on disk. firefox is listed twice on purpose.
    const std::string web = makeProject("web", R"({"browsers":[
        {"name":"chromium-headless-shell","revision":"1140"},
        {"name":"firefox","revision":"1463"},
        {"name":"firefox","revision":"1463"}]})");
    const std::string api = makeProject("api", usesChromium1140());
    // Link files are read in name order; their text is trimmed.
    link("b-web", "\n  " + web + "\t\r\n");
    link("a-api", api);
    link("c-again", api + "\n");
    // A link holding only white space is skipped; it adds no project and does not make the reading
    // fail.
    link("d-blank", " \n\t ");

    PlaywrightReferences expected;
    expected.names = {"chromium-1140", "chromium_headless_shell-1140", "firefox-1463"};
    // Projects are kept once per mention, without removing repeats. api appears twice because two
    // links lead to it, and web appears twice under firefox because its list names that browser
    // twice.
    expected.projects = {
        {"chromium-1140", {api, api}},
        {"chromium_headless_shell-1140", {web}},
        {"firefox-1463", {web, web}},
    };
    EXPECT_EQ(PlaywrightBrowserRule::references(root()), expected);
}

TEST_F(PlaywrightFixture, AReferencedBrowserIsOptInWithTheProjectsNamed) {
    const auto chromium = makeBrowser("chromium-1140");
    const auto shell = makeBrowser("chromium_headless_shell-1140");
    const auto webkit = makeBrowser("webkit-2035");
    const std::string only = makeProject("only", usesChromium1140());
    link("only", only);
    const auto references = PlaywrightBrowserRule::references(root());
    EXPECT_EQ(PlaywrightBrowserRule::decide(chromium, references, noProcesses),
              DeveloperCacheDecision::optIn("Used by 1 project(s): " + only + ". " + reinstall));
    // The match is on the full folder name, so needing chromium-1140 does not protect the headless
    // shell with the same build number.
    EXPECT_EQ(PlaywrightBrowserRule::decide(shell, references, noProcesses), DeveloperCacheDecision::eligible());
    EXPECT_EQ(PlaywrightBrowserRule::decide(webkit, references, noProcesses), DeveloperCacheDecision::eligible());
}

TEST_F(PlaywrightFixture, FiveProjectsNameTheFirstThreeInLinkOrder) {
    const auto chromium = makeBrowser("chromium-1140");
    std::vector<std::string> projects;
    // Created in reverse so that creation order and name order differ. projects[4] is therefore
    // "a", the first in link order.
    for (const char* name : {"e", "d", "c", "b", "a"}) {
        projects.push_back(makeProject(name, usesChromium1140()));
        link(std::string("link-") + name, projects.back());
    }
    const auto references = PlaywrightBrowserRule::references(root());
    // Link files sort as link-a … link-e, so the projects come as a, b, c.
    EXPECT_EQ(PlaywrightBrowserRule::decide(chromium, references, noProcesses),
              DeveloperCacheDecision::optIn("Used by 5 project(s): " + projects[4] + ", " + projects[3] + ", " +
                                            projects[2] + ". " + reinstall));
}

TEST_F(PlaywrightFixture, AnyUnreadableLinkMakesTheWholeReadingFail) {
    struct Case {
        const char* what;
        void (*spoil)(PlaywrightRoot&);
    };
    // A hidden file or a sub-folder in .links is not passed over, it fails the reading like a
    // broken link. The binary text needs its explicit length of 4, because it starts with a zero
    // byte and would otherwise end up empty.
    const Case cases[] = {
        {"link to a deleted project", [](PlaywrightRoot& f) { f.link("z", f.home.path("gone").native()); }},
        {"link to a folder without browsers.json",
         [](PlaywrightRoot& f) { f.link("z", f.home.makeFolder("bare").native()); }},
        {"hidden binary file", [](PlaywrightRoot& f) { f.link(".DS_Store", std::string("\x00\x01\xff\xfe", 4)); }},
        {"sub-folder", [](PlaywrightRoot& f) { f.home.makeFolder(f.root() / ".links/folder"); }},
        {"revision as a number",
         [](PlaywrightRoot& f) {
             f.link("z", f.makeProject("n", R"({"browsers":[{"name":"chromium","revision":1140}]})"));
         }},
        {"entry without revision",
         [](PlaywrightRoot& f) { f.link("z", f.makeProject("n", R"({"browsers":[{"name":"chromium"}]})")); }},
        {"no browsers list", [](PlaywrightRoot& f) { f.link("z", f.makeProject("n", R"({"browser":[]})")); }},
        {"browsers null", [](PlaywrightRoot& f) { f.link("z", f.makeProject("n", R"({"browsers":null})")); }},
        {"not JSON", [](PlaywrightRoot& f) { f.link("z", f.makeProject("n", "{\"browsers\":[")); }},
        {"nested without end",
         [](PlaywrightRoot& f) {
             // The entry has a proper name and revision; the 50'000 levels sit under the unused
             // key "x". Values that are skipped must therefore be limited in depth too.
             f.link("z", f.makeProject("n", "{\"browsers\":[{\"name\":\"chromium\",\"revision\":\"1\",\"x\":" +
                                                std::string(50'000, '[') + std::string(50'000, ']') + "}]}"));
         }},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps one spoiled link from causing the next case's failure.
        PlaywrightRoot fixture;
        const auto chromium = fixture.makeBrowser("chromium-1140");
        fixture.link("a", fixture.makeProject("good", usesChromium1140()));
        // The reading has to work before it is spoiled, otherwise the nullopt below would prove
        // nothing.
        ASSERT_NE(PlaywrightBrowserRule::references(fixture.root()), std::nullopt) << c.what;
        c.spoil(fixture);
        const auto references = PlaywrightBrowserRule::references(fixture.root());
        // The good link "a" is still there, and sorts before the bad "z", but what it yielded is
        // dropped. A partial list could make a browser look unused when the unread project needs
        // it.
        EXPECT_EQ(references, std::nullopt) << c.what;
        EXPECT_EQ(PlaywrightBrowserRule::decide(chromium, references, fixture.noProcesses), unreadableLinks) << c.what;
    }
}

}  // namespace
}  // namespace dustlark
