/*
 * Pins the wording people see around cleanup commands: the tool name derived from an executable's
 * path, and the texts of the two error types. Both tests compare finished strings.
 */
#include "core/cleanup_command.h"
#include "core/cleanup_error.h"

#include <gtest/gtest.h>

namespace dustlark {
namespace {

TEST(CleanupCommandTest, NamesToolsByTheExecutablesFileName) {
    struct Case {
        const char* executable;
        const char* name;
    };
    // The whole last path component has to match, case included. That is why python3.11 and Docker
    // with a capital D get the generic name although python3 and docker are known.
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
    // The tool's own output must not leak into the message.
    EXPECT_STREQ(CleanupError::commandFailed("python3", 1, "ERROR: permission denied").what(),
                 "python3 cleanup failed with status 1. Review the utility's configuration and permissions.");
    EXPECT_EQ(CleanupError::commandFailed("docker", 2, "").description(), "docker cleanup failed with status 2.");
    EXPECT_STREQ(CleanupExecutionError::unsafeWorkingDirectory("/home/a/Library/Caches/Dustlark/CommandWork").what(),
                 "Refused symbolic-link command working directory: /home/a/Library/Caches/Dustlark/CommandWork");
}

}  // namespace
}  // namespace dustlark
