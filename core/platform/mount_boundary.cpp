/*
 * Asks the kernel about one name in an open folder, so that a walk can notice a mount before going
 * into it. One function reads the entry's status with statx and rebuilds a struct stat from it;
 * the other opens a folder with openat2, which refuses links and other mounts during the lookup
 * itself. They share no state, and a failed call leaves its errno for the caller.
 */
#include "core/platform/mount_boundary.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace dustlark {

bool readEntryStatus(int folder, const char* name, struct stat& status, bool& isMountPoint) {
    struct statx extended {};
    int result;
    do {
        result = ::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS,
                         &extended);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;

    status = {};
    status.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
    status.st_ino = extended.stx_ino;
    status.st_mode = extended.stx_mode;
    status.st_nlink = extended.stx_nlink;
    status.st_uid = extended.stx_uid;
    status.st_gid = extended.stx_gid;
    status.st_rdev = makedev(extended.stx_rdev_major, extended.stx_rdev_minor);
    status.st_size = static_cast<off_t>(extended.stx_size);
    status.st_blksize = static_cast<blksize_t>(extended.stx_blksize);
    status.st_blocks = static_cast<blkcnt_t>(extended.stx_blocks);
    status.st_atim = {extended.stx_atime.tv_sec, extended.stx_atime.tv_nsec};
    status.st_mtim = {extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec};
    status.st_ctim = {extended.stx_ctime.tv_sec, extended.stx_ctime.tv_nsec};

    // A clear attribute bit means "no mount root" only when the mask says the bit is supported.
    if ((extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        isMountPoint = (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {
        // A kernel that cannot tell mount roots still tells devices apart.
        struct stat parent {};
        // A parent that cannot be read counts as a boundary, keeping a walk out when in doubt.
        isMountPoint = ::fstat(folder, &parent) != 0 || parent.st_dev != status.st_dev;
    }
    return true;
}

int openFolderOnSameMount(int parent, const char* name) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long descriptor;
    do {
        // The structure's size tells the kernel which layout of open_how it receives.
        descriptor = ::syscall(SYS_openat2, parent, name, &how, sizeof how);
    } while (descriptor < 0 && errno == EINTR);
    return static_cast<int>(descriptor);
}

}  // namespace dustlark
