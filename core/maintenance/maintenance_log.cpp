#include "core/maintenance/maintenance_log.h"

#include "core/paths/path_forms.h"
#include "core/platform/bounded_file_lock.h"
#include "core/platform/own_locations.h"
#include "core/platform/platform_folders.h"
#include "core/platform/unique_file_descriptor.h"
#include "core/platform/whole_read.h"
#include "core/platform/whole_write.h"
#include "core/records/iso8601_date_text.h"
#include "core/records/utf8_text.h"

#include <unicode/ustring.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace dustlark::MaintenanceLog {
namespace fs = std::filesystem;

namespace {

// The bytes from `offset` to the end of the file, or nothing on a read error.
std::optional<std::string> readFrom(int descriptor, off_t offset) {
    if (::lseek(descriptor, offset, SEEK_SET) < 0) return std::nullopt;
    return readWhole(descriptor);
}

// True when the bytes are well-formed UTF-8 (no stray continuation bytes,
// overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(const std::string& bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    // A UTF-16 form never has more code units than the UTF-8 form has bytes.
    std::vector<UChar> converted(bytes.size());
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(converted.data(), static_cast<int32_t>(converted.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), U_SENTINEL, &substitutions, &status);
    return U_SUCCESS(status) && substitutions == 0;
}

bool isRegularFile(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

fs::path directory() { return directory(currentHomeFolder()); }

fs::path directory(const fs::path& home) {
    return PlatformFolders::location(standardized(home), OwnLocations::logFolder);
}

fs::path file() { return file(currentHomeFolder()); }

fs::path file(const fs::path& home) { return directory(home) / "maintenance.log"; }

namespace {

// True when the file is empty or its last byte is a line feed.
bool endsWithLineBreak(int descriptor, off_t length) {
    if (length == 0) return true;
    char last = 0;
    ssize_t count;
    do {
        count = ::pread(descriptor, &last, 1, length - 1);
    } while (count < 0 && errno == EINTR);
    // A byte that cannot be read is taken for a line break: no blank line
    // is added on a guess.
    return count != 1 || last == '\n';
}

// Appends `lines` when the log's lock cannot be had (another program held it
// past the bound: a stopped program, or any process of the user). They go in
// one write, which O_APPEND puts whole at the end, so they may fall between
// two lines of an entry that another program writes, but never within a
// line. Without the lock, the end of the file is not known for sure: a line
// left unfinished is closed as well as can be told, and a write cut short
// (a full disk) is not taken back, as lines of another writer may follow it.
void writeWithoutLock(int descriptor, const std::string& lines) {
    struct stat status {};
    const std::string text =
        ::fstat(descriptor, &status) != 0 || endsWithLineBreak(descriptor, status.st_size) ? lines : "\n" + lines;
    ssize_t written;
    do {
        written = ::write(descriptor, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

// Appends `lines` at the end of the log, whole or not at all.
void writeAtEnd(const std::string& lines, const fs::path& home) {
    std::error_code ignored;
    fs::create_directories(directory(home), ignored);

    // Only a regular file at the log's own name is written: never the target
    // of a link, and never a FIFO, which must not hold the program up either.
    // O_APPEND puts every write at the end, wherever other writers left it.
    UniqueFileDescriptor opened(
        ::open(file(home).c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!opened.isOpen() || !isRegularFile(opened.get())) return;

    // Every program that appends holds the log's lock meanwhile, so the end
    // found here stays the end until these lines are written or taken back,
    // but for the lines of a writer that could not have the lock.
    static std::atomic<bool> heldElsewhere{false};
    const auto wait = heldElsewhere.load(std::memory_order_relaxed) ? std::chrono::milliseconds::zero() : lockWait;
    const BoundedFileLock log(std::move(opened), wait);
    if (!log.held()) {
        if (log.failure() == EWOULDBLOCK) heldElsewhere.store(true, std::memory_order_relaxed);
        writeWithoutLock(log.descriptor(), lines);
        return;
    }
    // The holder has let go: the entries from here on wait for it again.
    heldElsewhere.store(false, std::memory_order_relaxed);
    struct stat status {};
    if (::fstat(log.descriptor(), &status) != 0) return;
    const off_t before = status.st_size;

    // A line that an earlier failure left unfinished (a program killed while
    // writing) is closed first, so that these lines start lines of their own.
    const WholeWrite write = endsWithLineBreak(log.descriptor(), before) ? writeWhole(log.descriptor(), lines)
                                                                         : writeWhole(log.descriptor(), "\n" + lines);
    const auto written = static_cast<off_t>(write.written);
    // On a full disk only part of the entry may have landed: take it back,
    // unless a writer without the lock has appended since (its lines lie
    // after that part, which then stays, and the next entry closes its line).
    // Only an append in the moment between the size check and the cut could
    // still be cut away: a file cannot be cut back on condition.
    if (!write.landed() && written > 0 && ::fstat(log.descriptor(), &status) == 0 &&
        status.st_size == before + written) {
        [[maybe_unused]] const int truncated = ::ftruncate(log.descriptor(), before);
    }
}

// "[" + time + "] " + the message escaped into one line + a line feed.
void appendLine(std::string& lines, const std::string& stamp, std::string_view message) {
    lines += '[';
    lines += stamp;
    // Escaped, so that whatever names the message holds, it stays one valid
    // UTF-8 line that no one can take for another entry.
    lines += "] ";
    lines += escapedSingleLine(message);
    lines += '\n';
}

}  // namespace

void append(std::string_view message, const fs::path& home) {
    std::string line;
    appendLine(line, ISO8601DateText::string(std::chrono::system_clock::now()), message);
    writeAtEnd(line, home);
}

void appendEntry(const std::vector<std::string>& messages, const fs::path& home) {
    if (messages.empty()) return;
    const std::string stamp = ISO8601DateText::string(std::chrono::system_clock::now());
    std::string lines;
    for (const std::string& message : messages) appendLine(lines, stamp, message);
    writeAtEnd(lines, home);
}

std::string recentText(std::int64_t maxBytes, const fs::path& home) {
    static constexpr const char* noRuns = "No maintenance runs yet.";
    const UniqueFileDescriptor log(::open(file(home).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (log.get() < 0) return noRuns;
    struct stat status {};
    if (::fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode)) return noRuns;
    if (maxBytes < 0) maxBytes = 0;

    // Only the tail is wanted, so start reading close to it; the file may
    // grow meanwhile, hence the cut again after reading.
    const off_t start = status.st_size > maxBytes ? static_cast<off_t>(status.st_size - maxBytes) : 0;
    std::optional<std::string> bytes = readFrom(log.get(), start);
    if (!bytes) return noRuns;
    if (static_cast<std::int64_t>(bytes->size()) > maxBytes) {
        bytes->erase(0, bytes->size() - static_cast<std::size_t>(maxBytes));
    }
    if (!isValidUTF8(*bytes)) return "Log could not be decoded.";
    return std::move(*bytes);
}

}  // namespace dustlark::MaintenanceLog
