// The last component of a location's path and the location without it, read
// from the path as written: trailing separators are ignored, "." and ".." are
// kept as components and nothing is resolved.
#pragma once

#include <filesystem>
#include <string>

namespace dustlark {

// "b" for "/a/b" and "/a/b/"; ".." for "/a/.."; "" for "/" and "".
std::string lastPathComponent(const std::filesystem::path& location);

// "/a" for "/a/b" and "/a/b/"; "/" for "/a"; "" for a single relative name.
std::filesystem::path deletingLastPathComponent(const std::filesystem::path& location);

}  // namespace dustlark
