/*
 * These tests build a scratch home tree, put a SafetyPolicy on it, and ask which paths it
 * protects, which folders may serve as a root for cleaning, and which items below such a root may
 * be measured or removed. The order is tree, policy, then directorySafetyContext for a root; the
 * context it returns goes into the item checks. Those checks take either one path or a literal and
 * resolved pair, which the helpers below work out anew on each call. That matters where a test
 * swaps a folder or link between two checks, since the context keeps the roots it was made with.
 */
#include "core/safety/safety_policy.h"

#include "core/paths/path_forms.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace dustlark {
namespace {
namespace fs = std::filesystem;
using testing::ScratchHome;

// The two paths a folder walk reports for an item: its literal path, and the
// resolved path of its folder followed by its name (the item itself, a link
// or not, is never followed).
struct WalkedPaths {
    std::string literal;
    std::string resolved;
};

// Only the parent folder is resolved, so an item that is itself a link keeps its own name. For
// pip/alias/a.whl, with alias leading to pip/real, the pair is ".../pip/alias/a.whl" and
// ".../pip/real/a.whl"; for pip/alias itself both end in "/alias". Pass the item without a
// trailing slash, as its filename would otherwise be empty and the resolved path would end in "/".
WalkedPaths walked(const fs::path& item) {
    return {literalPath(item), resolvedPath(item.parent_path()) + "/" + item.filename().native()};
}

// Asks whether an item may be measured. This check tolerates a link on the way as long as the
// resolved path is still below the resolved root, which isAllowedDirectoryItem does not.
bool isAllowedPreviewItem(const SafetyPolicy& policy, const fs::path& item, const DirectorySafetyContext& context) {
    const WalkedPaths paths = walked(item);
    return policy.isAllowedPreviewItem(paths.literal, paths.resolved, context);
}

bool isAllowedWalkedItem(const SafetyPolicy& policy, const fs::path& item, const DirectorySafetyContext& context) {
    const WalkedPaths paths = walked(item);
    return policy.isAllowedWalkedItem(paths.literal, paths.resolved, context);
}

// Asks about an item meant for removal by age. Unlike the walked and preview checks, it turns down
// the root itself.
bool isAllowedAgedFile(const SafetyPolicy& policy, const fs::path& item, const DirectorySafetyContext& context) {
    const WalkedPaths paths = walked(item);
    return policy.isAllowedAgedFile(paths.literal, paths.resolved, context);
}

// The resolved half of the pair stops at the link's own name, so where the link leads plays no
// part in the answer; a link among its parent folders does.
bool isAllowedSymbolicLinkRemoval(const SafetyPolicy& policy, const fs::path& item,
                                  const DirectorySafetyContext& context) {
    const WalkedPaths paths = walked(item);
    return policy.isAllowedSymbolicLinkRemoval(paths.literal, paths.resolved, context);
}

// The default policy is expected to land on the scratch root, so the scratch home has to exist
// before the policy is made.
TEST(SafetyPolicyTest, DefaultsToTheCurrentHomeFolderAndStandardisesIt) {
    ScratchHome scratch;
    EXPECT_EQ(SafetyPolicy().home(), scratch.root());
    // Both the dots and the closing slash must go: "root/Library/../" becomes "root", and as
    // filesystem paths "root/" and "root" would not compare equal.
    EXPECT_EQ(SafetyPolicy(scratch.root().native() + "/Library/../").home(), scratch.root());
}

// The lists are derived from the home path as given, so a home that the test never creates is
// enough here.
TEST(SafetyPolicyTest, ListsTheProtectedLocationsAndChildPatternUnderTheHomeFolder) {
    SafetyPolicy policy("/Users/someone");
    const auto& locations = policy.protectedLocations();
    // An ASSERT, because the fixed indexes 10 and 14 below would read past the end of a shorter
    // list. The positions are part of what is checked: a location added before one of them shifts
    // it.
    ASSERT_EQ(locations.size(), 17u);
    EXPECT_EQ(locations.front(),
              (ProtectedLocation{"Projects", "/Users/someone/Development", "Project source code is never cache."}));
    EXPECT_EQ(locations[10].url, fs::path("/Users/someone/.config/Claude/vm_bundles"));
    EXPECT_EQ(locations.back(), (ProtectedLocation{"Docker Desktop shared data",
                                                   "/Users/someone/.local/share/Group Containers/group.com.docker",
                                                   "Docker Desktop shared application data is protected from "
                                                   "direct deletion."}));

    const auto patterns = policy.protectedChildPatterns();
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0],
              (ProtectedChildPattern{"Playwright MCP browser profiles", "/Users/someone/.cache/ms-playwright", "mcp-",
                                     "Playwright MCP browser profiles hold logins and sessions."}));
    // One location and the child pattern both cover Playwright MCP profiles and are to give the
    // user the same explanation.
    EXPECT_EQ(patterns[0].reason, locations[14].reason);
}

// Protection compares whole path components, not text: "Documents2" begins with the text
// "Documents" but is a different folder, and "documents" differs by case. Dots are folded before
// the comparison, so a path that passes through Documents and climbs out again is judged by where
// it ends.
TEST(SafetyPolicyTest, ProtectsLocationsByExactCaseSensitivePathPrefixes) {
    ScratchHome scratch;
    scratch.makeFolder("Documents/Taxes");
    scratch.makeFolder("Documents2");
    scratch.makeFolder("Library/Caches/ms-playwright/mcp-chrome-1/Default");
    scratch.makeFolder("Library/Caches/ms-playwright/chromium-1140");
    SafetyPolicy policy(scratch.root());

    struct Case {
        const char* relative;
        bool isProtected;
    };
    // The "mcp-" prefix counts only for direct children of ms-playwright: mcp-chrome-1 and what
    // lies in it are protected, chromium-1140/mcp-inner is not. The name alone decides, so
    // mcp-not-there-yet is protected before it exists. The empty string asks about the home folder
    // itself, which must stay unprotected, since by the prefix rule everything below it would be
    // protected too.
    const Case cases[] = {
        {"Documents", true},
        {"Documents/Taxes", true},
        {"Documents/Taxes/../../Documents2", false},
        {"Documents2", false},
        {"documents", false},
        {"Library/Caches/ms-playwright/mcp-chrome-1", true},
        {"Library/Caches/ms-playwright/mcp-chrome-1/Default", true},
        {"Library/Caches/ms-playwright/mcp-not-there-yet", true},
        {"Library/Caches/ms-playwright", false},
        {"Library/Caches/ms-playwright/chromium-1140", false},
        {"Library/Caches/ms-playwright/chromium-1140/mcp-inner", false},
        {"Library/Caches/ms-playwright-mcp", true},
        {"Library/Caches/ms-playwright-mcp2", false},
        // Missing protected locations still protect their literal paths.
        {".gemini/settings.json", true},
        {"Library/Application Support/Claude/vm_bundles/x", true},
        {"Library/Application Support/Claude/Cache", false},
        {"Library/Application Support/adobe", false},
        {"", false},
        {"Library", false},
    };
    for (const Case& c : cases) {
        // The relative path is added to the message because a failure in a loop would otherwise
        // not tell which case it came from.
        EXPECT_EQ(policy.isProtected(scratch.path(c.relative)), c.isProtected) << c.relative;
    }
}

// A link inside an ordinary cache folder must not open a way to the keys it leads to. By its
// literal path, pip/keys/id_ed25519 is a cache item; by its resolved path it lies in .ssh, and the
// resolved one is enough to protect it.
TEST(SafetyPolicyTest, ProtectsWhatResolvesIntoAProtectedLocation) {
    ScratchHome scratch;
    scratch.writeText(".ssh/id_ed25519", "key");
    scratch.makeFolder("Library/Caches/pip");
    fs::path link = scratch.makeSymlink("Library/Caches/pip/keys", scratch.path(".ssh"));
    SafetyPolicy policy(scratch.root());

    EXPECT_TRUE(policy.isProtected(link));
    EXPECT_TRUE(policy.isProtected(link / "id_ed25519"));
    // The answer is the link, not the file asked about, so a caller can name the place where the
    // path leaves the real folders.
    EXPECT_EQ(policy.firstSymbolicLinkInPath(link / "id_ed25519"), link);
    auto context = policy.directorySafetyContext(scratch.path("Library/Caches/pip"));
    // The pip folder still gets its context although it contains a link into .ssh; the refusals
    // come per item. The ASSERT also guards the dereferences below.
    ASSERT_TRUE(context);
    EXPECT_FALSE(isAllowedPreviewItem(policy, link / "id_ed25519", *context));
    EXPECT_FALSE(policy.isAllowedDirectoryItem(link / "id_ed25519", *context));
}

// A protected location that is a link protects two places, its own name and the folder it leads
// to. The links exist before the policy is made, so the test holds whether targets are resolved
// then or at each check.
TEST(SafetyPolicyTest, ProtectedLocationsThatAreLinksProtectTheirTargets) {
    ScratchHome scratch;
    scratch.makeFolder("Sync/Papers");
    scratch.makeSymlink("Documents", scratch.path("Sync/Papers"));
    scratch.makeFolder("pw-store/mcp-profile");
    scratch.makeFolder("pw-store/firefox-1400");
    scratch.makeSymlink("Library/Caches/ms-playwright", scratch.path("pw-store"));
    SafetyPolicy policy(scratch.root());

    EXPECT_TRUE(policy.isProtected(scratch.path("Sync/Papers/draft.txt")));
    // Protection starts at the target, Sync/Papers, and does not spread to the folder above it.
    EXPECT_FALSE(policy.isProtected(scratch.path("Sync")));
    // The child pattern follows the link as well: in pw-store the "mcp-" name is protected while
    // the browser folder beside it stays cleanable.
    EXPECT_TRUE(policy.isProtected(scratch.path("pw-store/mcp-profile")));
    EXPECT_FALSE(policy.isProtected(scratch.path("pw-store/firefox-1400")));
}

TEST(SafetyPolicyTest, LinkWalkReportsTheFirstLinkOnTheWayDown) {
    ScratchHome scratch;
    scratch.makeFolder("Library/Caches/real/inner");
    fs::path outer = scratch.makeSymlink("Library/Caches/alias", scratch.path("Library/Caches/real"));
    fs::path last = scratch.makeSymlink("Library/Caches/real/last", scratch.path("Library/Caches/real/inner"));
    SafetyPolicy policy(scratch.root());

    EXPECT_EQ(policy.firstSymbolicLinkInPath(scratch.path("Library/Caches/real/inner")), std::nullopt);
    EXPECT_EQ(policy.firstSymbolicLinkInPath(scratch.path("Library/Caches/real/not-there/deeper")), std::nullopt);
    // Two links lie on this path, alias and then last. The walk goes from the home folder
    // downwards and stops at alias, so last is not reported.
    EXPECT_EQ(policy.firstSymbolicLinkInPath(scratch.path("Library/Caches/alias/last/x")), outer);
    // The final component counts too, not only the folders above it. Parts that do not exist are
    // simply not links, as the case before the previous one shows.
    EXPECT_EQ(policy.firstSymbolicLinkInPath(last), last);
    EXPECT_EQ(policy.firstSymbolicLinkInPath(scratch.root()), std::nullopt);
}

TEST(SafetyPolicyTest, LocationsOutsideTheHomeFolderAreRefusedAsLinks) {
    ScratchHome scratch;
    SafetyPolicy policy(scratch.root());
    // A path outside the home folder comes back as its own "first link". Callers can therefore
    // treat any value as a refusal and need no separate test for being outside.
    EXPECT_EQ(policy.firstSymbolicLinkInPath("/tmp/x"), fs::path("/tmp/x"));
    EXPECT_EQ(policy.directorySafetyContext("/tmp"), std::nullopt);
    // A sibling whose name only begins with the home folder's name is outside it.
    fs::path sibling = scratch.root().native() + "-other/cache";
    EXPECT_EQ(policy.firstSymbolicLinkInPath(sibling), sibling);
    // So is the parent, and a path that climbs out with "..".
    EXPECT_EQ(policy.firstSymbolicLinkInPath(scratch.root().parent_path()), scratch.root().parent_path());
    // The dots are folded before the comparison, so the path that comes back is "elsewhere" beside
    // the scratch root and not the spelling with "..".
    EXPECT_EQ(policy.firstSymbolicLinkInPath(scratch.path("../elsewhere")), scratch.root().parent_path() / "elsewhere");
}

// The walk includes the home folder itself. If that is a link, it is the first one found for
// whatever lies below, so no context can be had and nothing there can be cleaned. A link above the
// home folder is treated differently, as HomeFolderReachedThroughALinkedParent shows.
TEST(SafetyPolicyTest, HomeFolderThatIsALinkRefusesEverythingInsideIt) {
    ScratchHome scratch;
    scratch.makeFolder("real-home/Library/Caches/pip");
    fs::path linkedHome = scratch.makeSymlink("linked-home", scratch.path("real-home"));
    SafetyPolicy policy(linkedHome);

    EXPECT_EQ(policy.firstSymbolicLinkInPath(linkedHome / "Library/Caches/pip"), linkedHome);
    EXPECT_EQ(policy.directorySafetyContext(linkedHome / "Library/Caches/pip"), std::nullopt);
}

TEST(SafetyPolicyTest, DirectoryContextNeedsAnUnlinkedUnprotectedRoot) {
    ScratchHome scratch;
    scratch.makeFolder("Library/Caches/pip");
    scratch.makeFolder("Documents/cache");
    scratch.makeSymlink("Library/Caches/npm-link", scratch.path("Library/Caches/pip"));
    SafetyPolicy policy(scratch.root());

    // The "./" and the closing slash must not survive into the context, because the item checks
    // compare paths with these roots. With no link on the way, both roots come out the same.
    auto context = policy.directorySafetyContext(scratch.path("Library/Caches/./pip/"));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->literalRoot, scratch.path("Library/Caches/pip").native());
    EXPECT_EQ(context->resolvedRoot, scratch.path("Library/Caches/pip").native());
    // A root that does not exist yet still gets a context.
    EXPECT_TRUE(policy.directorySafetyContext(scratch.path("Library/Caches/Homebrew")));
    EXPECT_FALSE(policy.directorySafetyContext(scratch.path("Documents/cache")));
    // The root is refused for being a link, although the pip folder it leads to would get a
    // context under its own name.
    EXPECT_FALSE(policy.directorySafetyContext(scratch.path("Library/Caches/npm-link")));
}

TEST(SafetyPolicyTest, ItemChecksOnTheRootItself) {
    ScratchHome scratch;
    fs::path root = scratch.makeFolder("Library/Caches/Homebrew");
    fs::path file = scratch.makeFile("Library/Caches/Homebrew/old.tar.gz", 10);
    SafetyPolicy policy(scratch.root());
    auto context = policy.directorySafetyContext(root);
    ASSERT_TRUE(context);

    // The root passes the directory check because removing a whole folder takes the root along
    // with its contents.
    EXPECT_TRUE(policy.isAllowedDirectoryItem(root, *context));
    EXPECT_TRUE(isAllowedWalkedItem(policy, root, *context));
    EXPECT_TRUE(isAllowedPreviewItem(policy, root, *context));
    // Removing old files or single links leaves the root in place, so both of these checks turn it
    // down, while the file below it passes the aged check.
    EXPECT_FALSE(isAllowedAgedFile(policy, root, *context));
    EXPECT_FALSE(isAllowedSymbolicLinkRemoval(policy, root, *context));

    EXPECT_TRUE(policy.isAllowedDirectoryItem(file, *context));
    EXPECT_TRUE(isAllowedWalkedItem(policy, file, *context));
    EXPECT_TRUE(isAllowedAgedFile(policy, file, *context));
}

TEST(SafetyPolicyTest, ItemsMustStayInsideTheRootByBothPaths) {
    ScratchHome scratch;
    fs::path root = scratch.makeFolder("Library/Caches/pip");
    scratch.makeFile("Library/Caches/pip/real/a.whl", 10);
    scratch.makeFile("Library/Caches/pip2/b.whl", 10);
    scratch.makeFile("Library/Caches/other/c.whl", 10);
    scratch.makeSymlink("Library/Caches/pip/alias", scratch.path("Library/Caches/pip/real"));
    scratch.makeSymlink("Library/Caches/pip/away", scratch.path("Library/Caches/other"));
    scratch.makeFolder("Library/Caches/other/inner");
    // This file makes the ".." case below mean something: "pip/inner-away/../c.whl" folded as text
    // gives pip/c.whl, which exists and would be allowed. The system follows inner-away first and
    // arrives at other/c.whl.
    scratch.makeFile("Library/Caches/pip/c.whl", 10);
    scratch.makeSymlink("Library/Caches/pip/inner-away", scratch.path("Library/Caches/other/inner"));
    SafetyPolicy policy(scratch.root());
    auto context = policy.directorySafetyContext(root);
    ASSERT_TRUE(context);

    // directoryItem is the expected answer on removal, previewItem the one on measuring. They
    // differ for one case, the path through alias, which stays in the root by both paths but has a
    // link on its way.
    struct Case {
        const char* relative;
        bool directoryItem;
        bool previewItem;
    };
    const Case cases[] = {
        {"Library/Caches/pip/real/a.whl", true, true},
        {"Library/Caches/pip/not-yet-there", true, true},
        {"Library/Caches/pip2/b.whl", false, false},
        {"Library/Caches/pip/../other/c.whl", false, false},
        // Through a link: never removable; measurable while it stays inside.
        {"Library/Caches/pip/alias/a.whl", false, true},
        {"Library/Caches/pip/away/c.whl", false, false},
        // ".." climbs from where the link leads, not from the link's name.
        {"Library/Caches/pip/inner-away/../c.whl", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.isAllowedDirectoryItem(scratch.path(c.relative), *context), c.directoryItem) << c.relative;
        EXPECT_EQ(isAllowedPreviewItem(policy, scratch.path(c.relative), *context), c.previewItem) << c.relative;
    }
}

// The context is put together by hand here, since directorySafetyContext would give none for a
// folder outside the home. It shows that the removal check tests the home folder again and does
// not rely on the context alone.
TEST(SafetyPolicyTest, NothingOutsideTheHomeFolderIsRemovableWhateverTheContext) {
    ScratchHome scratch;
    const fs::path outside = scratch.makeFolder("outside");
    const fs::path file = scratch.makeFile("outside/a.bin", 10);
    SafetyPolicy policy(scratch.makeFolder("home"));
    const DirectorySafetyContext context{outside.native(), outside.native()};

    EXPECT_FALSE(policy.isAllowedDirectoryItem(file, context));
    // Being below the home folder is not a condition for measuring: the item lies in both roots of
    // the context, and that is enough.
    EXPECT_TRUE(isAllowedPreviewItem(policy, file, context));
}

// A link above the home folder is not on the walk; both paths of every item
// follow it as it is at the moment of the check.
TEST(SafetyPolicyTest, HomeFolderReachedThroughALinkedParent) {
    ScratchHome scratch;
    scratch.makeFile("first/home/Library/Caches/pip/sub/a.whl", 10);
    // The second tree has the same files, so after the switch the item still exists and the
    // refusals cannot come from a missing file.
    scratch.makeFile("second/home/Library/Caches/pip/sub/a.whl", 10);
    scratch.makeFolder("first/home/.ssh");
    const fs::path parent = scratch.makeSymlink("parent", scratch.path("first"));
    const fs::path home = parent / "home";
    const fs::path item = home / "Library/Caches/pip/sub/a.whl";
    SafetyPolicy policy(home);
    auto context = policy.directorySafetyContext(home / "Library/Caches/pip");
    ASSERT_TRUE(context);
    // The literal root keeps the spelling through "parent", while the resolved root goes through
    // "first". The switch below sets these two apart.
    EXPECT_EQ(context->literalRoot, (home / "Library/Caches/pip").native());
    EXPECT_EQ(context->resolvedRoot, scratch.path("first/home/Library/Caches/pip").native());

    EXPECT_TRUE(policy.isAllowedDirectoryItem(item, *context));
    EXPECT_TRUE(isAllowedPreviewItem(policy, item, *context));
    EXPECT_TRUE(policy.isProtected(home / ".ssh"));
    EXPECT_TRUE(policy.isProtected(scratch.path("first/home/.ssh/id")));

    // Re-pointed after the context was made: the items now resolve elsewhere.
    fs::remove(parent);
    // The old link has to go first, because creating a link under a name in use fails. The item
    // now resolves below second/home, while the context still holds the resolved root below
    // first/home, so the literal path matches and the resolved one does not.
    fs::create_directory_symlink(scratch.path("second"), parent);
    EXPECT_FALSE(policy.isAllowedDirectoryItem(item, *context));
    EXPECT_FALSE(isAllowedPreviewItem(policy, item, *context));
    EXPECT_FALSE(isAllowedAgedFile(policy, item, *context));
}

TEST(SafetyPolicyTest, LinkRemovalIsAllowedOnlyBelowFoldersThatAreNotLinks) {
    ScratchHome scratch;
    fs::path root = scratch.makeFolder(".npm/_npx/0123456789abcdef");
    scratch.makeFolder("elsewhere");
    // The target is never created, so this link and the next one lead nowhere. A check that
    // followed them could not find anything to judge.
    fs::path direct = scratch.makeSymlink(".npm/_npx/0123456789abcdef/node_modules/.bin/tool", "../tool/cli.js");
    fs::path dangling = scratch.makeSymlink(".npm/_npx/0123456789abcdef/dangling", scratch.path("missing"));
    fs::path intoSsh = scratch.makeSymlink(".npm/_npx/0123456789abcdef/keys", scratch.path(".ssh"));
    scratch.makeSymlink("elsewhere/nested", scratch.path("elsewhere"));
    SafetyPolicy policy(scratch.root());
    auto context = policy.directorySafetyContext(root);
    ASSERT_TRUE(context);

    EXPECT_TRUE(isAllowedSymbolicLinkRemoval(policy, direct, *context));
    EXPECT_TRUE(isAllowedSymbolicLinkRemoval(policy, dangling, *context));
    // The link's target is never examined: removing the link spares it.
    EXPECT_TRUE(isAllowedSymbolicLinkRemoval(policy, intoSsh, *context));

    // A folder on the way becomes a link: the links below it are refused.
    fs::path bin = root / "node_modules/.bin";
    // The rename carries the tool link along, so its old path still works, now by way of the new
    // .bin link. Its literal path stays below the root, but it resolves to elsewhere/bin/tool.
    fs::rename(bin, scratch.path("elsewhere/bin"));
    fs::create_symlink(scratch.path("elsewhere/bin"), bin);
    EXPECT_FALSE(isAllowedSymbolicLinkRemoval(policy, direct, *context));
    // The .bin link itself may go: its parent, node_modules, is still a real folder inside the
    // root.
    EXPECT_TRUE(isAllowedSymbolicLinkRemoval(policy, bin, *context));
}

}  // namespace
}  // namespace dustlark
