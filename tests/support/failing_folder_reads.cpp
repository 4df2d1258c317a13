/*
 * Builds a seccomp filter that looks only at the system call's number, and returns what
 * filterSystemCalls reports for it.
 */
#include "tests/support/failing_folder_reads.h"

#include "tests/support/system_call_filter.h"

#include <cstddef>
#include <linux/seccomp.h>
#include <sys/syscall.h>

namespace dustlark::testing {

bool makeFolderReadsFail(int error) {
    // A match jumps 0 instructions ahead, to the errno result; any other call skips 1 and is
    // allowed.
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return filterSystemCalls(program);
}

}  // namespace dustlark::testing
