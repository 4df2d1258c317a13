/*
 * Forks a child, runs the work there and brings its text back through a pipe, with the exit status
 * telling how it ended. The child's end of the pipe is kept in reportChannel, so that notSetUp can
 * send a reason from any depth of the work and leave at once. enterOwnNamespaces is meant to be
 * called from inside such work, since its failures end the process through notSetUp.
 */
#include "tests/support/forked_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dustlark::testing {
namespace {

// Must differ from 0, with which a child ends after its work has returned.
constexpr int kNotSetUp = 77;

// The write end of the pipe back to the test, in the child.
int& reportChannel() {
    static int channel = -1;
    return channel;
}

void writeAll(int channel, const std::string& text) {
    // A pipe may take only part of a long text, so the rest is offered again until all is written
    // or a write fails.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(channel, text.data() + written, text.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

bool writeFile(const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) return false;
    // The kernel takes an identity map in a single write, so a short write counts as failure and
    // is not continued.
    const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    return written;
}

}  // namespace

ChildReport runInForkedChild(const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {ChildReport::End::notSetUp, "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {ChildReport::End::notSetUp, "no child process"};
    }
    if (child == 0) {
        ::close(channel[0]);
        reportChannel() = channel[1];
        // A child that waited for ever would end here.
        ::alarm(60);
        writeAll(channel[1], work());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end of the pipe before waiting for the child: a child with more text than the
    // pipe holds would otherwise block in its write while the parent waits. The end comes only
    // once every write end is closed, the parent's own included.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {ChildReport::End::finished, text};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotSetUp) return {ChildReport::End::notSetUp, text};
    // Text sent before the end is kept and the cause added: a child stopped by its alarm reports "
    // (signal 14)".
    return {ChildReport::End::killed,
            text + (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")"
                                        : " (status " + std::to_string(WEXITSTATUS(status)) + ")")};
}

void notSetUp(const std::string& reason) {
    writeAll(reportChannel(), reason);
    ::_exit(kNotSetUp);
}

void enterOwnNamespaces() {
    // Read before unshare, because in the new namespace both show as the overflow identity until
    // the maps are written.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        // ThreadSanitizer, for one, keeps a thread of its own in the child.
        notSetUp(errno == EINVAL ? "a process with more than one thread cannot enter a user namespace of its own"
                                 : std::string("no user and mount namespace of its own: ") + std::strerror(errno));
    }
    // Without privileges the kernel refuses a gid_map until setgroups is denied, so this write
    // comes first. For user 1000 the uid_map is "0 1000 1": one identity, 0 inside for 1000
    // outside.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
        notSetUp(std::string("the user namespace's identities cannot be set: ") + std::strerror(errno));
    }
    // The new namespace starts with copies of the mounts, which may still be shared; made private
    // from "/" down, they no longer pass changes on to the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        notSetUp(std::string("the mounts cannot be made private: ") + std::strerror(errno));
    }
}

}  // namespace dustlark::testing
