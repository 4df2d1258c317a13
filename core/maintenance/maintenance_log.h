// The maintenance log: a plain UTF-8 text file under the home folder to which
// both programs append one time-stamped line per event, and whose tail the
// application reads back. Nothing here keeps state. Each entry is appended
// whole or not at all, under an advisory lock on the log file that both
// programs take, so entries of the two programs may interleave but never
// tear or overwrite one another: a write cut short (a full disk) is taken
// back, unless another writer has appended after it meanwhile, and a file
// whose last line was left unfinished gets a line break before the next
// entry. No append waits longer than `lockWait` for the lock: past it, the
// entry is appended without the lock in one write, whole at the end of the
// file, where it may fall between the lines of another program's entry. Once
// another program has kept the lock that long, this process's entries take it
// only when it is free at once, until one of them has it again: a held lock
// costs a run one wait, not one per entry, and once its holder has let go the
// entries wait for it again.
#pragma once

#include "core/safety/home_folder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dustlark::MaintenanceLog {

// How long an append waits for another program to let go of the log's lock.
// An append holds it only for one write.
inline constexpr std::chrono::seconds lockWait{2};

// "Library/Logs/Dustlark" under the (standardised) home folder, placed by
// PlatformFolders.
std::filesystem::path directory();
std::filesystem::path directory(const std::filesystem::path& home);

// "maintenance.log" in that folder.
std::filesystem::path file();
std::filesystem::path file(const std::filesystem::path& home);

// Appends "[" + the current UTC time ("2025-03-02T10:00:04Z") + "] " + message
// + a line feed, the message escaped into one line of valid UTF-8
// (escapedSingleLine: line breaks, other control characters and invalid
// bytes written as escapes). Creates the folder and the file when missing.
// Writes only to a regular file at the log's name: a symbolic link or a FIFO
// there gets nothing. Every failure is swallowed: the line is then lost and
// the caller goes on.
void append(std::string_view message, const std::filesystem::path& home = currentHomeFolder());

// Appends one line per message, each made as `append` makes it and all with
// the same time, as one whole: the lines of one entry (a cleanup's status
// line and its plan and file lines) stay together even while another program
// appends to the log. Nothing is written for no messages.
void appendEntry(const std::vector<std::string>& messages, const std::filesystem::path& home = currentHomeFolder());

// The last `maxBytes` bytes of the log (cut by bytes, so possibly in the
// middle of a line) as text; "No maintenance runs yet." when the log cannot
// be read (or is not a regular file), "Log could not be decoded." when that
// tail is not valid UTF-8.
std::string recentText(std::int64_t maxBytes = 24000, const std::filesystem::path& home = currentHomeFolder());

}  // namespace dustlark::MaintenanceLog
