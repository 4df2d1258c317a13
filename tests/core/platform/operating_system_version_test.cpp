/*
 * Checks how the distribution's name is read out of os-release text, and how it is joined with the
 * kernel's name into one line when either half may be absent.
 */
#include "core/platform/operating_system_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dustlark {
namespace {

TEST(OperatingSystemVersionTest, ReadsThePrettyNameOfOsRelease) {
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    };
    // Quotes of both kinds, the carriage return of a CRLF line and the backslash before a quote or
    // dollar sign are dropped. A commented-out line, a longer key ending in PRETTY_NAME and an
    // empty value all give no name.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'", "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=Alpine\r\n", "Alpine"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"", "Say \"hi\" $HOME"},
        {"# PRETTY_NAME=\"comment\"\nNAME=x\n", std::nullopt},
        {"XPRETTY_NAME=\"other\"\n", std::nullopt},
        {"PRETTY_NAME=\"\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(OperatingSystemVersion::prettyName(c.contents), c.expected) << c.contents;
}

TEST(OperatingSystemVersionTest, JoinsTheDistributionAndTheKernel) {
    using OperatingSystemVersion::text;
    EXPECT_EQ(text("Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64");
    EXPECT_EQ(text("Debian", std::nullopt), "Debian");
    EXPECT_EQ(text(std::nullopt, "Linux 6.1"), "Linux 6.1");
    EXPECT_EQ(text(std::nullopt, std::nullopt), "Unknown");
    // Without arguments the text depends on the machine running the test, so only a fragment is
    // looked for.
    EXPECT_NE(text().find("Linux "), std::string::npos) << text();
}

}  // namespace
}  // namespace dustlark
