/*
 * Collects a descriptor's remaining bytes in memory, one buffer at a time.
 */
#include "core/platform/whole_read.h"

#include <cerrno>
#include <unistd.h>

namespace dustlark {

std::optional<std::string> readWhole(int descriptor, std::size_t maximumBytes) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        // Comparing with the room left avoids an overflowing sum; the size never exceeds the
        // maximum, so the subtraction cannot wrap.
        if (static_cast<std::size_t>(count) > maximumBytes - bytes.size()) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace dustlark
