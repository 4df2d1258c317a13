#include "tests/support/lock_holding_process.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace dustlark::testing {

LockHoldingProcess::LockHoldingProcess(const std::filesystem::path& file) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    id_ = ::fork();
    if (id_ < 0) {
        const int error = errno;
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (id_ == 0) {
        // Only calls that are safe after a fork of a process with threads.
        // Nothing else the test process had open is kept: the child holds
        // the one lock it was made for.
        if (::dup2(ready[1], 3) < 0) ::_exit(1);
        ::close_range(4, ~0U, 0);
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) ::_exit(1);
        const char held = 'L';
        if (::write(3, &held, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ssize_t count;
    do {
        count = ::read(ready[0], &held, 1);
    } while (count < 0 && errno == EINTR);
    ::close(ready[0]);
    if (count != 1) {
        stop();
        throw std::runtime_error("could not hold the lock of " + file.string());
    }
}

LockHoldingProcess::~LockHoldingProcess() { stop(); }

void LockHoldingProcess::stop() {
    if (id_ <= 0) return;
    ::kill(id_, SIGKILL);
    int status = 0;
    while (::waitpid(id_, &status, 0) < 0 && errno == EINTR) {
    }
    id_ = -1;
}

}  // namespace dustlark::testing
