/*
 * Tests four ways of looking at a path: literalPath tidies the text, resolvedPath follows links
 * and still answers for what is missing, realPath answers only for what exists, and
 * isLinkFreeExistingPath tells whether a path is already in its final form. The last three run
 * against real files, folders and links made in a scratch home. Where exact scratch paths are
 * expected, the scratch folder's own path must contain no link, or the resolved text would differ
 * from it.
 */
#include "core/paths/path_forms.h"

#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace dustlark {
namespace {
namespace fs = std::filesystem;
using testing::ScratchHome;

TEST(PathFormsTest, LiteralPathStandardisesOnlyWhatNeedsIt) {
    struct Case {
        const char* given;
        const char* literal;
    };
    // The work is on text alone, so "/a/b/.." becomes "/a" without asking what b is. A ".." above
    // the root is dropped, a leading one in a relative path is kept, and names such as "..c" or
    // "..." are ordinary. Empty stays empty, while "a/.." becomes ".".
    const Case cases[] = {
        {"/a/b", "/a/b"},   {"/a/b/", "/a/b"},  {"/a//b", "/a/b"}, {"//a/b", "/a/b"},
        {"/a/./b", "/a/b"}, {"/a/b/.", "/a/b"}, {"/a/b/..", "/a"}, {"/a/../../b", "/b"},
        {"/..", "/"},       {"/", "/"},         {"", ""},          {".", "."},
        {"a/b", "a/b"},     {"a/..", "."},      {"../a", "../a"},  {"/a/.b/..c/...", "/a/.b/..c/..."},
    };
    for (const Case& c : cases) EXPECT_EQ(literalPath(c.given), c.literal) << c.given;
}

// The resolved path must be what resolving with weakly_canonical, then
// standardising, gives; realpath(3) only answers it sooner.
TEST(PathFormsTest, ResolvedPathAgreesWithTheGeneralResolution) {
    ScratchHome scratch;
    scratch.makeFile("real/file.txt", 1);
    scratch.makeFolder("real/inner");
    scratch.makeSymlink("alias", scratch.path("real"));
    scratch.makeSymlink("relative-alias", "real/inner");
    scratch.makeSymlink("real/file-link", "file.txt");
    scratch.makeSymlink("dangling", scratch.path("nowhere"));
    // Two links that point at each other, so following either never ends and resolution has to
    // fail.
    scratch.makeSymlink("loop-a", scratch.path("loop-b"));
    scratch.makeSymlink("loop-b", scratch.path("loop-a"));
    // The reference answer. If resolution fails, as it does for a loop, the location is only
    // tidied as text, and resolvedPath must fall back the same way.
    auto general = [](const fs::path& location) {
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(location, error);
        return error ? literalPath(location) : literalPath(resolved);
    };

    // Chosen where the order of steps shows. For "relative-alias/..", following the link first
    // leads to real, whereas tidying the text first would give the scratch folder.
    const char* relatives[] = {
        "",
        "real",
        "real/",
        "real/file.txt",
        "real/file.txt/",
        "real/file.txt/..",
        "real/file.txt/x",
        "alias",
        "alias/",
        "alias/file.txt",
        "alias/inner/../file.txt",
        "alias/..",
        "alias/missing/deeper",
        "relative-alias",
        "relative-alias/..",
        "real/file-link",
        "real/file-link/..",
        "dangling",
        "dangling/x",
        "loop-a",
        "loop-a/x",
        "missing",
        "missing/..",
        "./real//inner/.",
    };
    for (const char* relative : relatives) {
        const fs::path location = scratch.path(relative);
        EXPECT_EQ(resolvedPath(location), general(location)) << relative;
    }
    // Fixed expectations beside the comparison, so that a mistake shared by both ways of resolving
    // would still be noticed.
    EXPECT_EQ(resolvedPath(scratch.path("alias/inner")), scratch.path("real/inner").native());
    EXPECT_EQ(resolvedPath(scratch.path("loop-a/x")), scratch.path("loop-a/x").native());

    // Relative locations resolve from the current folder, as before.
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back below, before the scratch
    // home goes away. The checks between are EXPECT, which do not leave the test early and skip
    // that step.
    fs::current_path(scratch.path("real"));
    for (const char* relative : {"", ".", "file.txt", "inner/..", "../alias/inner", "missing/x", "../dangling"}) {
        EXPECT_EQ(resolvedPath(relative), general(relative)) << relative;
    }
    fs::current_path(previous);
}

TEST(PathFormsTest, RealPathAnswersOnlyForWhatExists) {
    ScratchHome scratch;
    scratch.makeFolder("real/inner");
    scratch.makeSymlink("alias", scratch.path("real"));
    EXPECT_EQ(realPath(scratch.path("alias/inner")), scratch.path("real/inner").native());
    // The link itself resolves, but the last part does not exist, and there is no fallback to a
    // partly resolved path as in resolvedPath.
    EXPECT_EQ(realPath(scratch.path("alias/missing")), std::nullopt);
    EXPECT_EQ(realPath(""), std::nullopt);
}

TEST(PathFormsTest, LinkFreePathsAreTheExistingStandardOnesWithoutAnyLink) {
    ScratchHome scratch;
    scratch.makeFile("real/inner/file.txt", 1);
    scratch.makeSymlink("alias", scratch.path("real"));
    scratch.makeSymlink("real/inner/last", "file.txt");
    scratch.makeSymlink("real/dangling", scratch.path("nowhere"));

    struct Case {
        std::string path;
        bool linkFree;
    };
    // A path must pass on three counts: its text is absolute and already tidy, it exists, and no
    // part of it is a link, whether in the middle like alias or at the end like last, even though
    // both lead to a real file.
    const Case cases[] = {
        {scratch.path("real/inner/file.txt").native(), true},
        {scratch.path("real/inner").native(), true},
        {"/", true},
        {scratch.path("alias/inner/file.txt").native(), false},
        {scratch.path("alias").native(), false},
        {scratch.path("real/inner/last").native(), false},
        {scratch.path("real/dangling").native(), false},
        {scratch.path("real/missing").native(), false},
        // Only literal paths: nothing to standardise, nothing relative.
        {scratch.path("real//inner").native(), false},
        {scratch.path("real/./inner").native(), false},
        {scratch.path("real/inner/").native(), false},
        {"real/inner", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLinkFreeExistingPath(c.path), c.linkFree) << c.path;
}

}  // namespace
}  // namespace dustlark
