/*
 * Reads folder entries, link texts and file contents through plain system calls and turns a failed
 * call into an absent answer. A folder or file opened by a function is closed again before it
 * returns, and no state is shared, so calls may come in any order.
 */
#include "core/platform/procfs_reading.h"

#include "core/platform/whole_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace dustlark::Procfs {

namespace {

bool isProcessEntryName(const char* name) {
    const std::size_t length = std::strlen(name);
    // A positive 32-bit number has at most ten digits, as in 2147483647.
    if (length == 0 || length > 10) return false;
    if (!std::all_of(name, name + length, [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Turns away "0" and "000", which are all digits but not positive.
    return std::any_of(name, name + length, [](char c) { return c != '0'; });
}

}  // namespace

std::optional<std::vector<std::string>> processEntries(const std::filesystem::path& processTable) {
    DIR* directory = ::opendir(processTable.c_str());
    if (directory == nullptr) return std::nullopt;
    std::vector<std::string> entries;
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on failure, and sets errno only on failure, so
        // it must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            // A listing cut short is no listing: a missing process could be
            // the one that uses the folder.
            complete = errno == 0;
            break;
        }
        if (isProcessEntryName(entry->d_name)) entries.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    if (!complete) return std::nullopt;
    return entries;
}

std::optional<std::string> linkText(const std::filesystem::path& link) {
    int ignored = 0;
    return linkText(link, ignored);
}

std::optional<std::string> linkText(const std::filesystem::path& link, int& error) {
    error = 0;
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            error = errno;
            return std::nullopt;
        }
        // readlink cuts a long text silently and adds no NUL, so only a length below the buffer
        // size proves the text whole. A text of exactly 4096 bytes is therefore read again with
        // 8192; doubling ends after a try with 1048576.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        // The text may have been cut off: try again with more room.
        if (buffer.size() >= (std::size_t{1} << 20)) {
            error = ENAMETOOLONG;
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> fileBytes(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> bytes = readWhole(descriptor);
    ::close(descriptor);
    return bytes;
}

}  // namespace dustlark::Procfs
