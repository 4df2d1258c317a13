// The operating system's version as one line of text for people, the way the
// diagnostic report shows it: the distribution's pretty name from os-release
// and the kernel's name and release from uname, for example
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dustlark::OperatingSystemVersion {

// This system's version text, read afresh on each call. Either half may be
// missing when it cannot be read; "Unknown" when both are.
std::string text();

// The two halves joined by ", ", or the one that is present, or "Unknown".
std::string text(const std::optional<std::string>& distribution, const std::optional<std::string>& kernel);

// The value of PRETTY_NAME in os-release contents (shell-style assignments,
// the value possibly quoted), or nothing when it is missing or empty.
std::optional<std::string> prettyName(std::string_view osRelease);

}  // namespace dustlark::OperatingSystemVersion
