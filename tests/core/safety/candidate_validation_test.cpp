/*
 * Drives SafetyPolicy::validate with one cleanup candidate at a time and compares the refusal,
 * both kind and text, with the expected one; an absent value means allowed. Together the cases pin
 * the order of the checks: the safety level first, then a missing action, then, for folder
 * removal, protection ahead of both the identifier match and the walk for symbolic links. A tool
 * command has its measurement folder checked before its executable. Tests lay out folders and
 * links in a scratch home before validating, because the answer can depend on what exists there.
 */
#include "core/safety/safety_error.h"
#include "core/safety/safety_policy.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;

// Only the identifier, action, level and measurement folder vary between tests. The fixed
// "~/Somewhere" still matters: it is the text reported when a command that needs a measurement
// folder has none.
CleanupCandidate candidate(std::string id, CleanupAction action, SafetyLevel safety = SafetyLevel::safe,
                           std::optional<fs::path> measurementURL = std::nullopt) {
    return CleanupCandidate{std::move(id), "Name",         "Category", safety, "Reason",     "~/Somewhere",
                            std::nullopt,  measurementURL, action,     true,   std::nullopt, std::nullopt};
}

std::string describe(const std::optional<SafetyError>& error) { return error ? error->description() : "allowed"; }

TEST(SafetyErrorTest, DescribesEachRefusal) {
    EXPECT_EQ(SafetyError::protectedPath("/h/.ssh").description(), "Protected path refused: /h/.ssh");
    EXPECT_EQ(SafetyError::symbolicLink("/h/l").description(), "Symbolic link refused: /h/l");
    EXPECT_EQ(SafetyError::unapprovedPath("~/x").description(), "Path is not on the cleanup allow-list: ~/x");
    EXPECT_EQ(SafetyError::unapprovedCommand("npm").description(), "Command is not on the cleanup allow-list: npm");
    EXPECT_EQ(SafetyError::notSafe().description(), "Only verified-safe candidates may be cleaned.");
    EXPECT_EQ(SafetyError::noAction().description(), "This item has no cleanup action.");
    EXPECT_EQ(SafetyError::unapprovedPath("a"), SafetyError::unapprovedPath("a"));
    EXPECT_NE(SafetyError::unapprovedPath("a"), SafetyError::unapprovedPath("b"));
    // Kind and text both take part in equality. Without the kind, the tests below could not tell a
    // protected path from one that is merely unapproved.
    EXPECT_NE(SafetyError::unapprovedPath("a"), SafetyError::protectedPath("a"));
}

// The framework builds a new fixture object for each test, so folders and links are set up again
// in every test that needs them.
class CandidateValidationTest : public ::testing::Test {
protected:
    // A new policy is built from the scratch root on each call, so a test may change folders
    // between two calls without an earlier policy object being reused.
    std::optional<SafetyError> validate(const CleanupCandidate& c) const {
        return SafetyPolicy(home.root()).validate(c);
    }
    // Refusals carry text, so expected paths are needed as strings as well as paths.
    std::string at(const std::string& relative) const { return home.path(relative).native(); }

    ScratchHome home;
};

TEST_F(CandidateValidationTest, OnlySafeCandidatesPassWhateverTheirAction) {
    const CleanupAction actions[] = {
        CleanupAction::removeDirectory(home.path("Library/Caches/Codex")),
        CleanupAction::removeFilesOlderThan(home.path("Library/Caches/Homebrew"), 30),
        CleanupAction::runCommand({"/usr/bin/npm", {"cache", "clean", "--force"}}),
        CleanupAction::none(),
    };
    // Entry i belongs to action i above, so keep both arrays in the same order and length; the
    // loop takes its bound from the actions alone. The identifiers fit their actions, which leaves
    // the level as the reason for refusal.
    const char* ids[] = {"codex-cache", "homebrew-cache", "npm-cache", "anything"};
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        for (SafetyLevel level : {SafetyLevel::review, SafetyLevel::protected_}) {
            EXPECT_EQ(validate(candidate(ids[i], actions[i], level, home.path(".npm/_cacache"))),
                      SafetyError::notSafe())
                << ids[i];
        }
    }
    // The same empty action gave notSafe in the loop at the lower levels. Only at the safe level
    // does the missing action get reported.
    EXPECT_EQ(validate(candidate("anything", CleanupAction::none())), SafetyError::noAction());
}

TEST_F(CandidateValidationTest, EachApprovedFolderPassesOnlyForItsOwnIdentifier) {
    const std::pair<const char*, const char*> approved[] = {
        {"claude-cache", "Library/Application Support/Claude/Cache"},
        {"claude-code-cache", "Library/Application Support/Claude/Code Cache"},
        {"claude-gpu-cache", "Library/Application Support/Claude/GPUCache"},
        {"codex-cache", "Library/Caches/Codex"},
        {"codex-bundle-cache", "Library/Caches/com.openai.codex"},
        {"adobe-camera-raw-cache-v2", "Library/Caches/Adobe Camera Raw 2"},
        {"adobe-camera-raw-cache-legacy", "Library/Caches/Adobe Camera Raw"},
    };
    // All folders are made before the first check, so a mismatched pair is refused because of its
    // identifier and not because the folder is absent.
    for (const auto& [id, folder] : approved) home.makeFolder(folder);
    // Each identifier is tried on each folder: 7 by 7 gives 49 pairs, of which only the 7 on the
    // diagonal pass.
    for (const auto& [id, folder] : approved) {
        for (const auto& [otherID, otherFolder] : approved) {
            const auto result = validate(candidate(id, CleanupAction::removeDirectory(home.path(otherFolder))));
            // Both are character pointers out of the same table, so this is true just when the two
            // loops stand on the same row. Folders from separate tables would need a comparison of
            // their text.
            if (otherFolder == folder) {
                EXPECT_EQ(result, std::nullopt) << id;
            } else {
                EXPECT_EQ(result, SafetyError::unapprovedPath(at(otherFolder))) << id << " on " << otherFolder;
            }
        }
    }
    // The folder is compared by its literal path and reported as given.
    EXPECT_EQ(validate(candidate("codex-cache", CleanupAction::removeDirectory(at("Library/Caches/./Codex/")))),
              std::nullopt);
    // Letter case counts, even on a volume where both spellings open the same folder.
    EXPECT_EQ(validate(candidate("codex-cache", CleanupAction::removeDirectory(at("Library/Caches/codex")))),
              SafetyError::unapprovedPath(at("Library/Caches/codex")));
    // The right tail under another root is not enough; the whole path from the home folder has to
    // match.
    EXPECT_EQ(validate(candidate("codex-cache", CleanupAction::removeDirectory("/tmp/Library/Caches/Codex"))),
              SafetyError::unapprovedPath("/tmp/Library/Caches/Codex"));
    EXPECT_EQ(validate(candidate("pip-cache", CleanupAction::removeDirectory(home.path("Library/Caches/pip")))),
              SafetyError::unapprovedPath(at("Library/Caches/pip")));
}

TEST_F(CandidateValidationTest, AnApprovedFolderBehindASymbolicLinkIsRefused) {
    home.makeFolder("Elsewhere/Claude/Cache");
    home.makeFolder("Library/Application Support");
    // The link is a parent of the requested folder. The walk has to look at the components in
    // between, and the refusal names the link it found and not the folder that was asked for.
    home.makeSymlink("Library/Application Support/Claude", home.path("Elsewhere/Claude"));
    EXPECT_EQ(validate(candidate("claude-cache", CleanupAction::removeDirectory(
                                                     home.path("Library/Application Support/Claude/Cache")))),
              SafetyError::symbolicLink(at("Library/Application Support/Claude")));

    // The folder itself a link.
    home.makeFolder("Elsewhere/Codex");
    home.makeSymlink("Library/Caches/Codex", home.path("Elsewhere/Codex"));
    EXPECT_EQ(validate(candidate("codex-cache", CleanupAction::removeDirectory(home.path("Library/Caches/Codex")))),
              SafetyError::symbolicLink(at("Library/Caches/Codex")));
}

TEST_F(CandidateValidationTest, ProtectionComesBeforeTheIdentifierAndTheLinkWalk) {
    // This folder does not fit its identifier either, so an identifier check placed first would
    // report unapprovedPath.
    EXPECT_EQ(validate(candidate("claude-cache", CleanupAction::removeDirectory(home.path("Documents/Cache")))),
              SafetyError::protectedPath(at("Documents/Cache")));
    // The last component fits the identifier, which leaves the location under .ssh to decide.
    EXPECT_EQ(validate(candidate("npx-package:0123456789abcdef",
                                 CleanupAction::removeDirectory(home.path(".ssh/0123456789abcdef")))),
              SafetyError::protectedPath(at(".ssh/0123456789abcdef")));
    // An approved folder that is a link into .ssh is protected through its
    // resolved path.
    home.makeFolder(".ssh");
    home.makeFolder("Library/Caches");
    home.makeSymlink("Library/Caches/com.openai.codex", home.path(".ssh"));
    // Identifier and literal path are both right, and the folder is a link. Protection wins over
    // symbolicLink, and the text names the path as requested and not the .ssh target.
    EXPECT_EQ(validate(candidate("codex-bundle-cache",
                                 CleanupAction::removeDirectory(home.path("Library/Caches/com.openai.codex")))),
              SafetyError::protectedPath(at("Library/Caches/com.openai.codex")));
    // The Playwright MCP profiles look like children of the Playwright root.
    EXPECT_EQ(
        validate(candidate("playwright-browser:mcp-chrome-1",
                           CleanupAction::removeDirectory(home.path("Library/Caches/ms-playwright/mcp-chrome-1")))),
        SafetyError::protectedPath(at("Library/Caches/ms-playwright/mcp-chrome-1")));
}

TEST_F(CandidateValidationTest, OnlyTheHomebrewCacheLosesAgedFilesAfterThirtyDaysOrMore) {
    const std::string homebrew = at("Library/Caches/Homebrew");
    struct Case {
        const char* id;
        std::string folder;
        std::int64_t days;
        std::optional<SafetyError> expected;
    };
    // The age limit includes 30, so 29 is the nearest refused value. Only the cache folder itself
    // qualifies, not its downloads child. Documents gives unapprovedPath here, whereas removing a
    // folder inside Documents gives protectedPath above, so the two actions do not report alike.
    const Case cases[] = {
        {"homebrew-cache", homebrew, 30, std::nullopt},
        {"homebrew-cache", homebrew + "/", 365, std::nullopt},
        {"homebrew-cache", homebrew, 29, SafetyError::unapprovedPath(homebrew)},
        {"homebrew-cache", homebrew, -1, SafetyError::unapprovedPath(homebrew)},
        {"homebrew-cache", homebrew + "/downloads", 30, SafetyError::unapprovedPath(homebrew + "/downloads")},
        {"codex-cache", homebrew, 30, SafetyError::unapprovedPath(homebrew)},
        {"homebrew-cache", at("Documents"), 30, SafetyError::unapprovedPath(at("Documents"))},
    };
    home.makeFolder("Library/Caches/Homebrew");
    for (const Case& c : cases) {
        EXPECT_EQ(validate(candidate(c.id, CleanupAction::removeFilesOlderThan(c.folder, c.days))), c.expected)
            << c.id << " " << c.folder << " " << c.days;
    }
}

TEST_F(CandidateValidationTest, AHomebrewCacheThatIsALinkIsRefused) {
    // The action holds only a path and an age, so one object serves for both links; what the path
    // leads to is looked up when validate runs.
    const auto action = CleanupAction::removeFilesOlderThan(home.path("Library/Caches/Homebrew"), 30);
    home.makeFolder("Elsewhere");
    home.makeFolder(".ssh");
    home.makeSymlink("Library/Caches/Homebrew", home.path("Elsewhere"));
    EXPECT_EQ(validate(candidate("homebrew-cache", action)), SafetyError::symbolicLink(at("Library/Caches/Homebrew")));
    // This removes the link and leaves its target alone. The name has to be free before the second
    // link can be made.
    fs::remove(home.path("Library/Caches/Homebrew"));
    home.makeSymlink("Library/Caches/Homebrew", home.path(".ssh"));
    // Path and age are the same as before and only the target changed. A link into .ssh is
    // reported as protected, ahead of the plain link refusal.
    EXPECT_EQ(validate(candidate("homebrew-cache", action)), SafetyError::protectedPath(at("Library/Caches/Homebrew")));
}

TEST_F(CandidateValidationTest, CommandsMustMatchTheAllowListExactly) {
    // The version folder can't be listed in advance, so tools below .nvm/versions/node are
    // accepted by their position under that root.
    const std::string nvmBin = at(".nvm/versions/node/v20.11.0/bin");
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<SafetyError> expected;
    };
    // Dot-dot parts are resolved in the text before the folder is judged: /usr/bin/../../tmp/npm
    // becomes /tmp/npm, and that form is reported. The nodejs row shares its leading characters
    // with .nvm/versions/node but is a different folder, so the prefix must be compared by whole
    // components. The path .nvm/versions/node itself ends in "node", which is no listed tool, and
    // so it is refused by name.
    const Case cases[] = {
        {"/usr/bin/npm", {"cache", "clean", "--force"}, std::nullopt},
        {"/usr/local/bin/npm", {"cache", "clean", "--force"}, std::nullopt},
        {"/opt/homebrew/bin/npm", {"cache", "clean", "--force"}, std::nullopt},
        {nvmBin + "/npm", {"cache", "clean", "--force"}, std::nullopt},
        {"/usr/local/bin/pnpm", {"store", "prune"}, std::nullopt},
        {"/usr/bin/python3", {"-m", "pip", "cache", "purge"}, std::nullopt},
        {"/usr/local/bin/docker", {"builder", "prune", "--force"}, std::nullopt},
        {"/usr/bin/../bin/npm", {"cache", "clean", "--force"}, std::nullopt},
        // Wrong, reordered, missing or extra arguments: refused by name.
        {"/usr/bin/npm", {"cache", "--force", "clean"}, SafetyError::unapprovedCommand("npm")},
        {"/usr/bin/npm", {"cache", "clean", "--force", "--global"}, SafetyError::unapprovedCommand("npm")},
        {"/usr/bin/npm", {"cache", "clean"}, SafetyError::unapprovedCommand("npm")},
        {"/usr/bin/npm", {"store", "prune"}, SafetyError::unapprovedCommand("npm")},
        {"/usr/bin/python3", {"-m", "pip", "uninstall", "pip"}, SafetyError::unapprovedCommand("python3")},
        {"/usr/bin/python", {"-m", "pip", "cache", "purge"}, SafetyError::unapprovedCommand("python")},
        {"/usr/bin/rm", {"-rf", "/"}, SafetyError::unapprovedCommand("rm")},
        {"/bin/npm", {"cache", "clean"}, SafetyError::unapprovedCommand("npm")},
        // Right command, wrong folder: refused by the literal path.
        {"/bin/npm", {"cache", "clean", "--force"}, SafetyError::unapprovedCommand("/bin/npm")},
        {"/usr/bin/../../tmp/npm", {"cache", "clean", "--force"}, SafetyError::unapprovedCommand("/tmp/npm")},
        {"npm", {"cache", "clean", "--force"}, SafetyError::unapprovedCommand("npm")},
        {at(".nvm/versions/nodejs/npm"),
         {"cache", "clean", "--force"},
         SafetyError::unapprovedCommand(at(".nvm/versions/nodejs/npm"))},
        {at(".nvm/versions/node"), {"cache", "clean", "--force"}, SafetyError::unapprovedCommand("node")},
        {at("bin/docker"), {"builder", "prune", "--force"}, SafetyError::unapprovedCommand(at("bin/docker"))},
    };
    for (const Case& c : cases) {
        const auto action = CleanupAction::runCommand({c.executable, c.arguments});
        // The measurement folder is passed so that each row gets as far as the command check. The
        // identifier "tool-cache" is the same for all rows, so the outcome rests on the executable
        // and its arguments.
        EXPECT_EQ(validate(candidate("tool-cache", action, SafetyLevel::safe, home.path(".cache/tool"))), c.expected)
            << c.executable;
    }
}

TEST_F(CandidateValidationTest, AnExecutableIsJudgedWithoutFollowingLinks) {
    const std::string npm = at(".nvm/versions/node/v20.11.0/bin/npm");
    home.writeText("Downloads/not-npm", "#!/bin/sh\n");
    // The literal path lies under the accepted version root, and that decides, although the link
    // leads to a script in Downloads. Executables differ in this from folders to be removed, where
    // a link is refused.
    home.makeSymlink(".nvm/versions/node/v20.11.0/bin/npm", home.path("Downloads/not-npm"));
    EXPECT_EQ(validate(candidate("npm-cache", CleanupAction::runCommand({npm, {"cache", "clean", "--force"}}),
                                 SafetyLevel::safe, home.path(".npm/_cacache"))),
              std::nullopt);
    // A link from a refused folder into an allowed one does not help.
    home.makeSymlink("bin/npm", "/usr/bin/npm");
    // Here the link's target would be accepted, but its own place in bin is not, and the refusal
    // names that place.
    EXPECT_EQ(validate(candidate("npm-cache", CleanupAction::runCommand({at("bin/npm"), {"cache", "clean", "--force"}}),
                                 SafetyLevel::safe, home.path(".npm/_cacache"))),
              SafetyError::unapprovedCommand(at("bin/npm")));
}

TEST_F(CandidateValidationTest, TheMeasurementFolderIsCheckedBeforeTheCommand) {
    const auto docker = CleanupAction::runCommand({"/usr/local/bin/docker", {"builder", "prune", "--force"}});
    const auto npm = CleanupAction::runCommand({"/usr/bin/npm", {"cache", "clean", "--force"}});
    const auto badPip = CleanupAction::runCommand({"/bin/python3", {"-m", "pip", "cache", "purge"}});
    // The builder cache passes without a measurement folder, while npm on the next line is refused
    // for lacking one.
    EXPECT_EQ(validate(candidate("docker-builder-cache", docker)), std::nullopt);
    EXPECT_EQ(validate(candidate("npm-cache", npm)), SafetyError::unapprovedPath("~/Somewhere"));
    EXPECT_EQ(validate(candidate("npm-cache", npm, SafetyLevel::safe, home.path(".npm/_cacache"))), std::nullopt);
    // Both the folder and the executable are wrong here, and the folder is the one reported. The
    // next check corrects the folder alone, which brings the refusal of /bin/python3 to light.
    EXPECT_EQ(validate(candidate("pip-cache", badPip, SafetyLevel::safe, home.path("Documents/pip"))),
              SafetyError::protectedPath(at("Documents/pip")));
    EXPECT_EQ(validate(candidate("pip-cache", badPip, SafetyLevel::safe, home.path("Library/Caches/pip"))),
              SafetyError::unapprovedCommand("/bin/python3"));
}

TEST_F(CandidateValidationTest, DeveloperChildrenMustSitDirectlyInTheirRootUnderTheirOwnName) {
    const std::string npx = at(".npm/_npx");
    const std::string playwright = at("Library/Caches/ms-playwright");
    home.makeFolder(".npm/_npx/0123456789abcdef/node_modules");
    home.makeFolder("Library/Caches/ms-playwright/chromium-1140");
    struct Case {
        const char* id;
        std::string folder;
        bool allowed;
    };
    // An npx name is 16 lower-case hexadecimal digits, so the upper-case and the 15-digit names
    // fail even though identifier and folder agree. The last component must equal the identifier's
    // suffix and its parent must be the root itself, which rules out the nested node_modules row.
    // A single dot is tolerated, but a path ending in "x/.." is refused although it leads back to
    // the right folder. Swapped roots fail in both directions.
    const Case cases[] = {
        {"npx-package:0123456789abcdef", npx + "/0123456789abcdef", true},
        {"npx-package:0123456789abcdef", npx + "/./0123456789abcdef/", true},
        {"playwright-browser:chromium-1140", playwright + "/chromium-1140", true},
        {"npx-package:0123456789ABCDEF", npx + "/0123456789ABCDEF", false},
        {"npx-package:0123456789abcde", npx + "/0123456789abcde", false},
        {"npx-package:0123456789abcdef", npx + "/0123456789abcdef/node_modules/0123456789abcdef", false},
        {"npx-package:0123456789abcdef", npx + "/x/0123456789abcdef", false},
        {"npx-package:0123456789abcdef", npx + "/fedcba9876543210", false},
        {"npx-package:0123456789abcdef", npx + "/0123456789abcdef/x/..", false},
        {"npx-package:chromium-1140", playwright + "/chromium-1140", false},
        {"playwright-browser:chromium-1140", npx + "/chromium-1140", false},
        {"playwright-browser:0123456789abcdef", playwright + "/0123456789abcdef", false},
        {"npx-package:0123456789abcdef", "/tmp/.npm/_npx/0123456789abcdef", false},
    };
    for (const Case& c : cases) {
        const auto result = validate(candidate(c.id, CleanupAction::removeDirectory(c.folder)));
        if (c.allowed) {
            // The description is added so that a failure shows which refusal came back where none
            // was expected.
            EXPECT_EQ(result, std::nullopt) << c.id << " " << c.folder << ": " << describe(result);
        } else {
            // The refusal must repeat the folder text exactly as given, including any dot-dot
            // part.
            EXPECT_EQ(result, SafetyError::unapprovedPath(c.folder)) << c.id << " " << c.folder;
        }
    }
}

TEST_F(CandidateValidationTest, ADeveloperRootBehindALinkIsRefused) {
    home.makeFolder("Elsewhere/_npx/0123456789abcdef");
    home.makeFolder(".npm");
    home.makeSymlink(".npm/_npx", home.path("Elsewhere/_npx"));
    // The child is a real folder with a fitting name, but its root is a link. The refusal
    // therefore names the root, the first link met on the way down.
    EXPECT_EQ(validate(candidate("npx-package:0123456789abcdef",
                                 CleanupAction::removeDirectory(home.path(".npm/_npx/0123456789abcdef")))),
              SafetyError::symbolicLink(at(".npm/_npx")));

    home.makeFolder("Elsewhere/chromium-1140");
    // Now the root is a real folder and the child is the link, so the walk has to include the last
    // component as well as its parents.
    home.makeSymlink("Library/Caches/ms-playwright/chromium-1140", home.path("Elsewhere/chromium-1140"));
    EXPECT_EQ(
        validate(candidate("playwright-browser:chromium-1140",
                           CleanupAction::removeDirectory(home.path("Library/Caches/ms-playwright/chromium-1140")))),
        SafetyError::symbolicLink(at("Library/Caches/ms-playwright/chromium-1140")));
}

}  // namespace
}  // namespace dustlark
