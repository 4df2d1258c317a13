// Writing a whole text file at once, atomically: the text goes to a new
// temporary file beside the target and reaches the disk there, and only then
// does that file replace the target (an existing file included, its
// permissions kept). A failure at any step, a full disk among them, leaves
// the target as it was and removes the temporary file. A symbolic link as the
// target stays, and the file it names is replaced; a folder is refused.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace dustlark {

// Writes `text` as UTF-8; nothing on success, else the system's description
// of what failed ("Permission denied").
std::optional<QString> writeTextFileAtomically(const std::filesystem::path& location, const QString& text);

}  // namespace dustlark
