/*
 * Clears three capabilities on a short-lived worker thread and runs the given work there, so the
 * caller's own thread keeps its privileges.
 */
#include "tests/support/permission_obeying_thread.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace dustlark::testing {

bool runObeyingPermissions(const std::function<void()>& work) {
    bool ran = false;
    std::thread worker([&] {
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            if (::syscall(SYS_capget, &header, data) != 0) return;
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                // Only the effective set is cleared; the permitted bits stay as capget read them,
                // so capset asks for nothing the thread lacks.
                data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
            }
            if (::syscall(SYS_capset, &header, data) != 0) return;
        }
        work();
        ran = true;
    });
    worker.join();
    return ran;
}

}  // namespace dustlark::testing
