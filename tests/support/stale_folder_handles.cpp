/*
 * Hands filterSystemCalls a short program that makes one form of openat fail with ESTALE. A call
 * must pass three tests in turn, on its number, folder descriptor and flags; failing one of them
 * leads to an allow. The flags are compared whole, so an openat with one flag more or less goes
 * through unchanged.
 */
#include "tests/support/stale_folder_handles.h"

#include "tests/support/system_call_filter.h"

#include <cerrno>
#include <cstddef>
#include <endian.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

namespace dustlark::testing {

bool makeFolderReopensStale() {
    // The flags of openFolderAt (core/platform/folder_listing.cpp).
    constexpr __u32 folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // The lower half of a 64-bit argument.
    constexpr std::size_t lowerHalf = BYTE_ORDER == LITTLE_ENDIAN ? 0 : 4;
    // Jump offsets count the instructions skipped: for openat, 1 steps over the allow, while
    // AT_FDCWD's 0 falls into it.
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // Relative to an open folder, not to the working folder.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + lowerHalf),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(AT_FDCWD), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]) + lowerHalf),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, folderFlags, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ESTALE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return filterSystemCalls(program);
}

}  // namespace dustlark::testing
