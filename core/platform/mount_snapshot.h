// The mounts of this process's mount namespace at one moment, so that a walk
// can tell something mounted while it ran from what was mounted before it
// began.
#pragma once

#include <cstdint>
#include <vector>

namespace dustlark {

class MountSnapshot {
public:
    // The mounts there are now, by the mount IDs of /proc/self/mountinfo; a
    // snapshot that knows none when that cannot be read.
    static MountSnapshot take();

    // Whether what is mounted at the entry `name` of the open folder `folder`
    // (a mount point) was mounted after the snapshot was taken. False when
    // that cannot be told: the snapshot knows no mounts, or the entry's mount
    // ID cannot be read. The system may give a new mount the ID of one
    // unmounted meanwhile; such a mount counts as older.
    bool mountedSince(int folder, const char* name) const;

private:
    // Sorted.
    std::vector<std::uint64_t> identifiers_;
};

}  // namespace dustlark
