// Small readers for the proc file system, shared by the process-table checks.
// Each answers absent when the item cannot be read (a process may end at any
// moment, and another user's details are closed to us); none of them throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dustlark::Procfs {

// The names of the process entries (positive decimal numbers) of the table at
// `processTable`, in directory order. Absent when the folder cannot be listed.
std::optional<std::vector<std::string>> processEntries(const std::filesystem::path& processTable);

// The raw text of a symbolic link.
std::optional<std::string> linkText(const std::filesystem::path& link);
// The same, with the reason in `error` (an errno value) when it is absent:
// ENOENT for an item that is gone, as a process's current folder and
// executable are once the thread that held them has ended.
std::optional<std::string> linkText(const std::filesystem::path& link, int& error);

// The raw bytes of a file, read to its end.
std::optional<std::string> fileBytes(const std::filesystem::path& file);

}  // namespace dustlark::Procfs
