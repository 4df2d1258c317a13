/*
 * Checks how a list of reference strings is matched against one folder location. A reference
 * counts when it, or the value of an option in it, is the location or lies below it. The location
 * is normalized and also tried with its links resolved, while the references are compared as
 * written.
 */
#include "core/platform/process_references.h"

#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dustlark {
namespace {

using testing::ScratchHome;

TEST(ProcessReferencesTest, MatchesReferencesToTheLocationOrInsideIt) {
    ScratchHome home;
    home.makeFolder("npx/cache/pkg");
    const std::string cache = home.path("npx/cache").native();

    struct Case {
        const char* what;
        std::vector<std::string> references;
        bool matches;
    };
    // The cases build on the location's own text, so they probe the edges of a prefix comparison.
    // A bare prefix test would accept the location followed by x, so a match has to end at the
    // string's end or at a slash.
    const Case cases[] = {
        {"empty list", {}, false},
        {"current folder is the location", {"/usr/bin/node", cache}, true},
        {"current folder inside it", {cache + "/pkg/node_modules"}, true},
        {"executable inside it", {cache + "/pkg/bin/tool"}, true},
        {"option whose value lies inside it", {"node", "--prefix=" + cache + "/pkg"}, true},
        {"argument naming the folder with a slash", {cache + "/"}, true},
        {"sibling whose name extends the location's", {cache + "x", cache + "x/pkg"}, false},
        {"parent folder", {home.path("npx").native()}, false},
        {"other case", {home.path("npx/CACHE/pkg").native()}, false},
        {"empty references", {"", ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessReferences::matches(c.references, home.path("npx/cache")), c.matches) << c.what;
    }
}

TEST(ProcessReferencesTest, ComparesTheStandardizedLocationEvenWhenItIsGone) {
    ScratchHome home;
    const std::string gone = home.path("gone").native();
    // Nothing named x or gone is created, so the dot-dot and the trailing slash must be resolved
    // from the text alone.
    EXPECT_TRUE(ProcessReferences::matches({gone + "/a"}, home.path("x/../gone/")));
    EXPECT_FALSE(ProcessReferences::matches({gone + "r/a"}, home.path("gone")));
}

TEST(ProcessReferencesTest, SeesTheLocationByItsLinkPathAndItsResolvedPath) {
    ScratchHome home;
    home.makeFolder("real/browsers/chromium");
    home.makeSymlink("link", "real");
    home.makeSymlink("alias", "real");
    // The location is spelled through link, so link/browsers matches as given and real/browsers
    // matches as its resolved form.
    const auto location = home.path("link/browsers");

    EXPECT_TRUE(ProcessReferences::matches({home.path("link/browsers/chromium/chrome").native()}, location));
    EXPECT_TRUE(ProcessReferences::matches({home.path("real/browsers/chromium/chrome").native()}, location));
    EXPECT_TRUE(ProcessReferences::matches({home.path("real/browsers").native()}, location));
    // References are taken as written: another link to the same folder is not seen.
    EXPECT_FALSE(ProcessReferences::matches({home.path("alias/browsers/chromium/chrome").native()}, location));
}

}  // namespace
}  // namespace dustlark
