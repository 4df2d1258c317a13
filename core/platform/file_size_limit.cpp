/*
 * Sets SIGXFSZ to be ignored through sigaction, with an empty mask and no flags.
 */
#include "core/platform/file_size_limit.h"

#include <signal.h>

namespace dustlark::FileSizeLimit {

void failWritesPastIt() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace dustlark::FileSizeLimit
