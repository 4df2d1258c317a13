#include "core/safety/home_folder.h"

#include "tests/support/environment_override.h"

#include <gtest/gtest.h>

#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace dustlark {
namespace {

using testing::EnvironmentOverride;

// A HOME that is missing, empty or relative ("h" would name a folder below
// whatever folder a tool is started in) gives way to the password database.
TEST(HomeFolderTest, OnlyAnAbsoluteHOMEIsTaken) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string databaseHome = entry->pw_dir;
    ASSERT_EQ(databaseHome.front(), '/');

    struct Case {
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/ada", "/home/ada"}, {"/", "/"},          {std::nullopt, databaseHome},
        {"", databaseHome},         {"h", databaseHome}, {"./h", databaseHome},
        {"~/h", databaseHome},
    };
    for (const Case& c : cases) {
        const EnvironmentOverride home("HOME", c.home);
        EXPECT_EQ(currentHomeFolder(), c.expected) << c.home.value_or("(unset)");
    }
}

}  // namespace
}  // namespace dustlark
