// The unit files of the agent's registration on disk, in a folder that others
// may also write to: they are read only when they are regular files (never
// through a symbolic link, never waiting on a named pipe) and written whole
// through a new file of their own, so that nothing already lying at a name
// is written into or followed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace dustlark::UserUnitFiles {

// Far beyond any unit this application writes; a larger file is not ours.
inline constexpr std::size_t maximumBytes = 64 * 1024;

// The file's text; nothing when it is missing, is not a regular file (a link
// at the name is not followed), is larger than maximumBytes or cannot be read.
std::optional<std::string> read(const std::filesystem::path& file);

// Whether anything lies at the name, a link not followed.
bool present(const std::filesystem::path& file);

// Writes the text to a newly created file of a fresh name beside `file`
// (readable by all, writable by the owner) and renames it over `file`, so
// that `file` holds all of it or what it held before. Throws
// ServiceManagerError saying what failed; no new file is left then.
void write(const std::filesystem::path& file, const std::string& text);

// Removes what lies at the name (a link itself, not what it points at);
// nothing there is no failure. Throws ServiceManagerError.
void remove(const std::filesystem::path& file);

}  // namespace dustlark::UserUnitFiles
