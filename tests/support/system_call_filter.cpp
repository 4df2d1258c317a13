/*
 * Puts an architecture check in front of a caller's filter and installs both as one seccomp
 * program.
 */
#include "tests/support/system_call_filter.h"

#include <cstddef>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace dustlark::testing {

namespace {

#if defined(__x86_64__)
constexpr __u32 architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr __u32 architecture = AUDIT_ARCH_AARCH64;
#else
constexpr __u32 architecture = 0;  // one the filter does not know
#endif

}  // namespace

bool filterSystemCalls(std::span<const sock_filter> program) {
    if (architecture == 0) return false;
    // System call numbers differ between architectures, so this check comes first: a match jumps
    // over the allow into the caller's instructions, whose relative jumps still hold behind the
    // prefix.
    std::vector<sock_filter> whole = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    whole.insert(whole.end(), program.begin(), program.end());
    const sock_fprog filter{static_cast<unsigned short>(whole.size()), whole.data()};
    // Without no_new_privs the kernel refuses a filter from a thread lacking CAP_SYS_ADMIN, so the
    // order matters.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace dustlark::testing
