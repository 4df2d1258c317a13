/*
 * Starts real child processes through CleanupCommand::execute and checks the text that comes back,
 * the working folder and HOME the child sees, and the exception raised when something goes wrong.
 * Shell scripts written into a scratch home play the tools, so a test can choose output and exit
 * status freely. Failures come in three kinds: a tool that ran and reported a status, a working
 * folder that was refused before the start, and a tool that could not be started. The last tests
 * check the display names and error texts without running anything.
 */
#include "core/cleanup/cleanup_command.h"

#include "core/cleanup/cleanup_error.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dustlark {
namespace {
namespace fs = std::filesystem;
using testing::ScratchHome;

// A small shell script standing in for a tool's executable.
fs::path makeStandIn(const ScratchHome& scratch, const std::string& relative, const std::string& body) {
    // The first line lets the kernel hand the file to /bin/sh, and the mode set afterwards makes
    // it executable; a script needs both to be started directly by its path.
    fs::path location = scratch.writeText(relative, "#!/bin/sh\n" + body + "\n");
    ::chmod(location.c_str(), 0755);
    return location;
}

TEST(CleanupCommandTest, RunsInThePrivateFolderWithThePreparedHomeAndTrimsTheOutput) {
    ScratchHome scratch;
    // White space surrounds the text on standard output and stands alone on standard error, and
    // none of it may show in the result. The brackets mark where an argument ends: "a b" has to
    // arrive as [a b], whereas a command line split by a shell would give [a][b].
    const fs::path tool = makeStandIn(scratch, "tools/report",
                                      "printf '\\n  %s|%s|' \"$(pwd)\" \"$HOME\"\n"
                                      "for argument in \"$@\"; do printf '[%s]' \"$argument\"; done\n"
                                      "printf '  \\n\\n' >&2");

    const std::string output = CleanupCommand::execute({tool, {"store", "prune", "a b"}}, scratch.root());

    // The test never creates the CommandWork folder, so execute has to make it below the given
    // home before it starts the tool there.
    EXPECT_EQ(output, scratch.path("Library/Caches/Dustlark/CommandWork").native() + "|" + scratch.root().native() +
                          "|[store][prune][a b]");
}

TEST(CleanupCommandTest, CollectsSeveralMegabytesOfOutput) {
    ScratchHome scratch;
    // Five million bytes are far more than a pipe holds, so a caller that waited for the exit
    // before reading would hang here. The newline from echo is trimmed, which leaves exactly
    // 5,000,000 letters.
    const fs::path tool = makeStandIn(scratch, "tools/chatty", "head -c 5000000 /dev/zero | tr '\\000' a; echo");

    const std::string output = CleanupCommand::execute({tool, {}}, scratch.root());

    EXPECT_EQ(output.size(), 5'000'000u);
    EXPECT_EQ(output.find_first_not_of('a'), std::string::npos);
}

TEST(CleanupCommandTest, NonZeroStatusFailsWithTheToolsFileName) {
    ScratchHome scratch;
    struct Case {
        const char* executable;
        const char* body;
        const char* description;
    };
    // The message uses the executable's file name, so python3 is not called pip here. The case
    // that prints something gets the extra sentence about configuration, but its text is not
    // quoted.
    const Case cases[] = {
        {"tools/docker", "exit 2", "docker cleanup failed with status 2."},
        {"tools/python3", "echo 'ERROR: cache is locked'; exit 1",
         "python3 cleanup failed with status 1. Review the utility's configuration and permissions."},
    };
    for (const Case& c : cases) {
        const fs::path tool = makeStandIn(scratch, c.executable, c.body);
        try {
            CleanupCommand::execute({tool, {}}, scratch.root());
            ADD_FAILURE() << c.executable << " did not fail";
        } catch (const CleanupError& error) {
            EXPECT_STREQ(error.what(), c.description);
        }
    }
}

TEST(CleanupCommandTest, WorkingFolderThatIsALinkStopsTheCommandBeforeItStarts) {
    ScratchHome scratch;
    ScratchHome elsewhere;
    // The link leads to an existing, empty folder, so a check that followed it would find nothing
    // wrong. The link itself has to be noticed.
    scratch.makeSymlink("Library/Caches/Dustlark/CommandWork", elsewhere.root());
    const fs::path tool = makeStandIn(scratch, "tools/npm", "touch \"$HOME/started\"");

    try {
        CleanupCommand::execute({tool, {}}, scratch.root());
        ADD_FAILURE() << "the command ran";
    } catch (const CleanupExecutionError& error) {
        EXPECT_EQ(std::string(error.what()), "Refused symbolic-link command working directory: " +
                                                 scratch.path("Library/Caches/Dustlark/CommandWork").native());
    }
    // The script's first act would be to create this file, so its absence shows that the refusal
    // came before the start. The empty target shows that nothing was written through the link
    // either.
    EXPECT_FALSE(fs::exists(scratch.path("started")));
    EXPECT_TRUE(fs::is_empty(elsewhere.root()));
}

TEST(CleanupCommandTest, ToolThatCannotStartIsAPlatformError) {
    ScratchHome scratch;
    // A missing executable yields no exit status to report, so the system's own error is expected
    // instead of a failed-command message.
    EXPECT_THROW(CleanupCommand::execute({scratch.path("tools/missing"), {}}, scratch.root()), std::system_error);
}

TEST(CleanupCommandTest, RealNpmClearsTheCacheOfTheGivenHome) {
    const fs::path npm = "/usr/bin/npm";
    if (::access(npm.c_str(), X_OK) != 0) GTEST_SKIP() << "npm is not installed in /usr/bin";
    ScratchHome scratch;
    // npm finds its default cache through HOME, so this file disappears only if the child was
    // given the scratch home.
    const fs::path entry = scratch.writeText(".npm/_cacache/content-v2/sha512/ab/cd/entry", "package bytes");

    CleanupCommand::execute({npm, {"cache", "clean", "--force"}}, scratch.root());

    EXPECT_FALSE(fs::exists(entry));
}

TEST(CleanupCommandTest, NamesToolsByTheExecutablesFileName) {
    struct Case {
        const char* executable;
        const char* name;
    };
    // The match is on the whole file name and is case-sensitive: python3.11 and Docker both fall
    // back to the general name, although python3 and docker are known.
    const Case cases[] = {
        {"/usr/bin/python3", "pip"},
        {"/opt/homebrew/bin/npm", "npm"},
        {"/usr/local/bin/pnpm", "pnpm"},
        {"/usr/local/bin/docker", "Docker build-cache"},
        {"/usr/bin/python3.11", "Verified utility"},
        {"/usr/bin/Docker", "Verified utility"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupCommand::commandDisplayName({c.executable, {}}), c.name) << c.executable;
    }
}

TEST(CleanupErrorTest, DescribesAFailedCommandWithoutItsOutput) {
    // The output passed in is absent from the message, and an empty output with status 2 gives the
    // short form.
    EXPECT_STREQ(CleanupError::commandFailed("python3", 1, "ERROR: permission denied").what(),
                 "python3 cleanup failed with status 1. Review the utility's configuration and permissions.");
    EXPECT_EQ(CleanupError::commandFailed("docker", 2, "").description(), "docker cleanup failed with status 2.");
    EXPECT_STREQ(CleanupExecutionError::unsafeWorkingDirectory("/home/a/Library/Caches/Dustlark/CommandWork").what(),
                 "Refused symbolic-link command working directory: /home/a/Library/Caches/Dustlark/CommandWork");
}

}  // namespace
}  // namespace dustlark
