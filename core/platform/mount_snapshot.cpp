/*
 * Keeps the mount IDs listed at one moment, sorted, and later looks an entry's ID up among them:
 * one that is absent belongs to a newer mount. The snapshot must therefore be taken before the
 * walk it serves.
 */
#include "core/platform/mount_snapshot.h"

#include "core/platform/procfs_reading.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace dustlark {

MountSnapshot MountSnapshot::take() {
    MountSnapshot snapshot;
    const std::optional<std::string> table = Procfs::fileBytes("/proc/self/mountinfo");
    if (!table) return snapshot;
    // Each line begins with the mount's ID.
    for (std::size_t line = 0; line < table->size();) {
        std::size_t end = table->find('\n', line);
        if (end == std::string::npos) end = table->size();
        std::uint64_t identifier = 0;
        const char* first = table->data() + line;
        // Parsing stops at the blank after the ID; a line without a leading number adds nothing.
        if (std::from_chars(first, table->data() + end, identifier).ec == std::errc{}) {
            snapshot.identifiers_.push_back(identifier);
        }
        line = end + 1;
    }
    std::sort(snapshot.identifiers_.begin(), snapshot.identifiers_.end());
    return snapshot;
}

bool MountSnapshot::mountedSince(int folder, const char* name) const {
    // Without this, an unread table would make every mount look new.
    if (identifiers_.empty()) return false;
    struct statx extended {};
    int result;
    do {
        result = ::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &extended);
    } while (result != 0 && errno == EINTR);
    // statx can succeed without supplying the ID, so the returned mask decides.
    if (result != 0 || (extended.stx_mask & STATX_MNT_ID) == 0) return false;
    return !std::binary_search(identifiers_.begin(), identifiers_.end(), extended.stx_mnt_id);
}

}  // namespace dustlark
