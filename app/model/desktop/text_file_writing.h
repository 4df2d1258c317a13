// Writing a whole text file at once, atomically: the text goes to a temporary
// file beside the target, which then replaces the target (an existing file
// included). A failure leaves the target as it was.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace dustlark {

// Writes `text` as UTF-8; nothing on success, else the system's description
// of what failed ("Permission denied").
std::optional<QString> writeTextFileAtomically(const std::filesystem::path& location, const QString& text);

}  // namespace dustlark
