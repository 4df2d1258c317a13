/*
 * Checks how running applications are matched to an app family. Each test hands
 * AppActivity::isRunning a fixed list in place of the system's, so the result depends only on the
 * names and bundle paths given. A match on either the name or the bundle is enough, and one
 * matching application anywhere in the list makes the family count as running.
 */
#include "core/safety/app_activity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dustlark {
namespace {

// Returns the same applications on each call, whatever is really open on the machine running the
// tests.
class FixedApplicationList : public RunningApplicationList {
public:
    explicit FixedApplicationList(std::vector<RunningApplication> applications)
        : applications_(std::move(applications)) {}
    std::vector<RunningApplication> runningApplications() const override { return applications_; }

private:
    std::vector<RunningApplication> applications_;
};

// These two helpers fill one field and leave the other absent, so a match can come only from the
// field under test.
RunningApplication named(const std::string& name) { return {name, std::nullopt}; }
RunningApplication bundled(const std::string& bundle) { return {std::nullopt, std::filesystem::path(bundle)}; }

TEST(AppActivityTest, MatchesApplicationsByNameAndBundleFolder) {
    struct Case {
        AppFamily family;
        RunningApplication application;
        bool running;
    };
    // Claude and Codex names must match whole, so "Claude Beta" is refused. Adobe names may
    // continue, but only at a word boundary: "Photoshop Elements Editor" matches and
    // "Photoshopper" does not. The "Adobe" prefix alone is not enough, as Acrobat shows. In the
    // last row the name fails and the bundle matches, which proves that a failed name does not end
    // the check.
    const Case cases[] = {
        {AppFamily::claude, named("Claude"), true},
        {AppFamily::claude, named("Claude Beta"), false},
        {AppFamily::claude, bundled("/Applications/Claude.app"), true},
        {AppFamily::claude, bundled("/Applications/Claude.app/"), true},
        {AppFamily::claude, bundled("/Applications/Claude Beta.app"), false},
        {AppFamily::claude, named("Codex"), false},
        {AppFamily::codex, named("Codex"), true},
        {AppFamily::codex, named("ChatGPT"), true},
        {AppFamily::codex, named("Codex Nightly"), false},
        {AppFamily::codex, bundled("/Applications/ChatGPT.app"), true},
        {AppFamily::codex, bundled("/Applications/Codex.app"), true},
        {AppFamily::adobe, named("Adobe Photoshop 2025"), true},
        {AppFamily::adobe, named("Photoshop"), true},
        {AppFamily::adobe, named("Photoshop Elements Editor"), true},
        {AppFamily::adobe, named("Photoshopper"), false},
        {AppFamily::adobe, named("Adobe Lightroom Classic"), true},
        {AppFamily::adobe, named("Adobe Acrobat"), false},
        {AppFamily::adobe, bundled("/Applications/Adobe Photoshop 2025/Adobe Photoshop 2025.app"), true},
        {AppFamily::adobe, bundled("/Applications/Adobe Bridge.app"), true},
        {AppFamily::adobe, bundled("/Applications/Photoshopper.app"), false},
        {AppFamily::adobe, RunningApplication{"Photoshopper", std::filesystem::path("/Applications/Media Encoder.app")},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppActivity::isRunning(c.family, FixedApplicationList({c.application})), c.running)
            << textForm(c.family) << " / " << c.application.name.value_or("-") << " / "
            << c.application.bundleURL.value_or("-");
    }
}

TEST(AppActivityTest, ApplicationsWithoutNameOrBundleMatchNothing) {
    // An empty name or path is present but blank, unlike the absent fields of the first element,
    // and neither kind may match.
    const FixedApplicationList nameless({RunningApplication{}, named(""), bundled("")});
    const FixedApplicationList none({});
    for (AppFamily family : {AppFamily::claude, AppFamily::codex, AppFamily::adobe}) {
        EXPECT_FALSE(AppActivity::isRunning(family, nameless)) << textForm(family);
        EXPECT_FALSE(AppActivity::isRunning(family, none)) << textForm(family);
    }
}

TEST(AppActivityTest, AnyApplicationInTheListCounts) {
    // The match stands last, so the search has to pass the others, and it is in lower case, so
    // letter case must not count.
    const FixedApplicationList open({named("Finder"), named("Terminal"), named("claude")});
    EXPECT_TRUE(AppActivity::isRunning(AppFamily::claude, open));
    EXPECT_FALSE(AppActivity::isRunning(AppFamily::codex, open));
}

}  // namespace
}  // namespace dustlark
