// The two forms of a location's path that every path check compares:
// the literal path (standardised, links kept) and the resolved path (links
// resolved in the part of the path that exists, then standardised).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dustlark {

// "." and ".." resolved lexically, repeated separators folded, no trailing
// slash (except for "/" itself). Symbolic links are not read.
std::filesystem::path standardized(const std::filesystem::path& location);

// The standardised path as text: the literal path.
std::string literalPath(const std::filesystem::path& location);

// Links resolved in the existing part of the path, the rest kept, then
// standardised. When the file system cannot answer (a link loop, a folder
// that cannot be searched) the literal path is returned.
std::string resolvedPath(const std::filesystem::path& location);

// The location with every link resolved when all of it exists and can be
// searched (realpath(3)); nothing otherwise.
std::optional<std::string> realPath(const std::filesystem::path& location);

// True when `path` is an absolute literal path that exists, with no symbolic
// link on it anywhere from the root down to its last component, all told by
// one system call; the path is then its own resolved path. False when that is
// not so or cannot be told (a folder on the way that cannot be searched).
bool isLinkFreeExistingPath(const std::string& path);

// True when `path` equals `root` or begins with `root` followed by "/".
bool isPathInside(const std::string& path, const std::string& root);

// True when `path` lies inside `root` and is not `root` itself.
bool isPathStrictlyInside(const std::string& path, const std::string& root);

}  // namespace dustlark
