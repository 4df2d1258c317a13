// Reading the small files that other tools leave in their caches (npx's
// "package.json", Playwright's link files and "browsers.json"). Such files are
// not ours: they may be huge, not regular files, not text or nested without
// end. These readers give up on such input instead of hanging, exhausting
// memory or throwing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dustlark::ToolFileReading {

// Larger files count as unreadable (the files read here are a few kilobytes).
inline constexpr std::size_t maximumFileBytes = 4 * 1024 * 1024;
// JSON nested deeper than this counts as malformed.
inline constexpr std::size_t maximumJSONDepth = 64;

// The whole contents of a regular file (a link to one is followed), or nothing
// when it cannot be opened or read, is not a regular file, or holds more than
// `maximumFileBytes`.
std::optional<std::string> readSmallFile(const std::filesystem::path& location);

// The text when it is well-formed UTF-8, otherwise nothing.
std::optional<std::string> validUTF8(std::string bytes);

// The text without the white space and line breaks (any Unicode space
// separator, tab, CR, LF, VT, FF, NEL, LS, PS) at both ends. `text` must be
// well-formed UTF-8.
std::string trimmingWhiteSpace(std::string_view text);

// The parsed JSON document, or nothing when the text is not JSON (including
// ill-formed UTF-8) or nests arrays and objects deeper than `maximumJSONDepth`.
std::optional<nlohmann::json> parseJSON(std::string_view text);

}  // namespace dustlark::ToolFileReading
