/*
 * Turns files written by other programs into text or JSON, answering with an empty optional when
 * the input is unfit. Size is bounded twice, by what the open file reports and by the bytes that
 * really arrive, and JSON depth is bounded by a scan of the raw text before the parser runs. The
 * functions share no state; a caller reads first, then parses, or validates and trims in that
 * order, since trimming expects well-formed UTF-8.
 */
#include "core/developer_rules/tool_file_reading.h"

#include "core/platform/unique_file_descriptor.h"
#include "core/records/white_space.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace dustlark::ToolFileReading {
namespace {

// Brackets inside strings do not count, hence the string and escape states. Going byte by byte is
// sound because UTF-8 uses no ASCII byte inside a longer sequence. Bracket pairs are not matched
// here; that is left to the parser.
bool nestsTooDeeply(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char character : text) {
        if (inString) {
            // The character after a backslash never ends the string, so an escaped quote is passed
            // over, while the second of two backslashes clears the flag and lets a following quote
            // close it.
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                inString = false;
            }
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            // The 64th open level still passes; the 65th is refused.
            if (++depth > maximumJSONDepth) return true;
        } else if ((character == ']' || character == '}') && depth > 0) {
            // The depth test above keeps the unsigned counter from wrapping below zero on a stray
            // closing bracket.
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> readSmallFile(const std::filesystem::path& location) {
    // Non-blocking, so that opening a named pipe does not wait for a writer;
    // such a file is refused right after.
    UniqueFileDescriptor file(::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    // Asking the descriptor, not the path, ties the check to the very file that is read, even if
    // the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maximumFileBytes) return std::nullopt;

    std::string contents;
    // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes get room
    // for 11, one read fills 10 and the next reports the end. It also keeps the size above zero,
    // so that doubling works for an empty file.
    contents.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // The file may grow while it is read: read at most one byte past the
        // limit to notice that.
        if (filled == contents.size()) {
            if (contents.size() > maximumFileBytes) return std::nullopt;
            contents.resize(std::min(contents.size() * 2, maximumFileBytes + 1));
        }
        const ssize_t count = ::read(file.get(), contents.data() + filled, contents.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > maximumFileBytes) return std::nullopt;
    // Drops the unused tail, also when the file shrank after its size was taken.
    contents.resize(filled);
    return contents;
}

std::optional<std::string> validUTF8(std::string bytes) {
    // `U8_NEXT` works with 32-bit signed indexes, so a longer text could not be walked.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    const auto length = static_cast<std::int32_t>(bytes.size());
    const auto* units = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::int32_t index = 0; index < length;) {
        UChar32 character;
        // The macro moves `index` past the sequence itself and gives a negative value for an
        // ill-formed one.
        U8_NEXT(units, index, length, character);
        if (character < 0) return std::nullopt;
    }
    return bytes;
}

std::string trimmingWhiteSpace(std::string_view text) { return trimmingWhiteSpaceAndLineBreaks(text); }

std::optional<nlohmann::json> parseJSON(std::string_view text) {
    // The reader itself keeps its own stack, but much else that walks a JSON
    // value recurses: refuse absurd nesting before parsing.
    if (nestsTooDeeply(text)) return std::nullopt;
    try {
        // With exceptions turned off, a syntax error comes back as a discarded value, which must
        // be tested before the document is used.
        nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded()) return std::nullopt;
        return document;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace dustlark::ToolFileReading
