/*
 * Checks the environment and the working folder that tools are run with, by comparing returned
 * values with literal expectations. No tool is started, and paths such as /home/ada are only text
 * here. Most cases pass their own base variables, so the results don't depend on the machine; the
 * last one changes this process's environment instead.
 */
#include "core/platform/command_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dustlark {
namespace {

TEST(CommandEnvironmentTest, WorkingDirectoryIsInsideTheHomeFolder) {
    EXPECT_EQ(CommandEnvironment::workingDirectory("/home/ada"), "/home/ada/.cache/Dustlark/CommandWork");
}

TEST(CommandEnvironmentTest, PathPutsTheExecutablesFolderThenTheFixedListThenTheInheritedPath) {
    const std::string fixed = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    struct Case {
        std::string executable;
        std::optional<std::string> inheritedPath;
        std::string path;
    };
    // Folders are joined without removing duplicates: for npm in /usr/local/bin that folder comes
    // first and again within the fixed list. An empty inherited PATH adds no trailing colon, while
    // the empty entries in "/a::/b:" are kept as they are.
    const Case cases[] = {
        {"/usr/local/bin/npm", "/usr/bin", "/usr/local/bin:" + fixed + ":/usr/bin"},
        {"/usr/local/bin/npm", "", "/usr/local/bin:" + fixed},
        {"/usr/local/bin/npm", std::nullopt, "/usr/local/bin:" + fixed},
        {"/home/ada/.nvm/versions/node/v22/bin/../bin/npm",
         "/a::/b:", "/home/ada/.nvm/versions/node/v22/bin:" + fixed + ":/a::/b:"},
    };
    for (const Case& c : cases) {
        EnvironmentVariables base{{"LANG", "C.UTF-8"}};
        // Without an inherited value the key stays absent, which is a different input from an
        // empty PATH.
        if (c.inheritedPath) base["PATH"] = *c.inheritedPath;
        const EnvironmentVariables environment = CommandEnvironment::forExecutable(c.executable, "/home/ada", base);
        EXPECT_EQ(environment.at("PATH"), c.path) << c.executable;
        EXPECT_EQ(environment.at("LANG"), "C.UTF-8");
    }
}

TEST(CommandEnvironmentTest, HomeIsTheStandardisedHomeFolderWhateverTheBaseHeld) {
    const EnvironmentVariables environment = CommandEnvironment::forExecutable(
        "/usr/bin/python3", "/home/ada/./work/../", {{"HOME", "/root"}, {"PYTHONPATH", "/x"}});
    EXPECT_EQ(environment.at("HOME"), "/home/ada");
    EXPECT_EQ(environment.at("PYTHONPATH"), "/x");
    // HOME is replaced, PYTHONPATH kept, and PATH added although the base had none.
    EXPECT_EQ(environment.size(), 3u);
}

TEST(CommandEnvironmentTest, DefaultBaseIsThisProcesssEnvironment) {
    ::setenv("DUSTLARK_ENVIRONMENT_PROBE", "a=b c", 1);
    // The value holds an equals sign, so an entry must be split at its first one only.
    const EnvironmentVariables environment = CommandEnvironment::forExecutable("/usr/bin/npm", "/home/ada");
    ::unsetenv("DUSTLARK_ENVIRONMENT_PROBE");
    EXPECT_EQ(environment.at("DUSTLARK_ENVIRONMENT_PROBE"), "a=b c");
}

}  // namespace
}  // namespace dustlark
