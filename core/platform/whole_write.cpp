/*
 * Repeats the system call from the first unwritten byte until everything has landed or a call
 * fails.
 */
#include "core/platform/whole_write.h"

#include <cerrno>
#include <unistd.h>

namespace dustlark {

WholeWrite writeWhole(int descriptor, std::string_view bytes) {
    WholeWrite result;
    while (result.written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + result.written, bytes.size() - result.written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            result.error = count < 0 ? errno : EIO;
            break;
        }
        result.written += static_cast<std::size_t>(count);
    }
    // Empty input gets here without any call, with zero written and no error.
    return result;
}

}  // namespace dustlark
