#include "agent/termination_signals.h"

#include "core/platform/child_process_groups.h"

#include <initializer_list>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace dustlark {

namespace {

extern "C" void endRunOnSignal(int number) {
    ChildProcessGroups::stopAll(number);
    // End as the signal ends a program that has no handler for it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + number);
}

}  // namespace

void passTerminationSignalsToTools() {
    // What a tool started and left behind when it ended becomes the agent's
    // child, so that a stop can reap it and need not wait for another
    // parent to do so.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = endRunOnSignal;
        // One stop at a time: the other signal waits until this one is done.
        ::sigemptyset(&handler.sa_mask);
        ::sigaddset(&handler.sa_mask, SIGTERM);
        ::sigaddset(&handler.sa_mask, SIGINT);
        handler.sa_flags = SA_RESTART;
        ::sigaction(signal, &handler, nullptr);
    }
}

}  // namespace dustlark
