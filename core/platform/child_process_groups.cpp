#include "core/platform/child_process_groups.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <tuple>

namespace dustlark::ChildProcessGroups {

namespace {

using GroupList = std::array<pid_t, 64>;

// Lock-free places, so that a signal handler may read them at any moment;
// 0 marks a free place. Far more than the one tool a program runs at a time.
std::array<std::atomic<pid_t>, std::tuple_size_v<GroupList>> groups{};

static_assert(std::atomic<pid_t>::is_always_lock_free);

// Set once by stopAllAndStartNoMore. Both it and the places are sequentially
// consistent: a run that notes its child and then finds this unset has been
// seen by the stop that set it, and a run that finds it set kills its child.
std::atomic<bool> noMore{false};

static_assert(std::atomic<bool>::is_always_lock_free);

// True while any process of the groups is left. A process that has ended
// still counts as a member until it is reaped, so the members that are this
// program's children (the leader, and in a program that adopts orphans
// everything the leader started) are reaped here.
bool anyLeft(const GroupList& stopping) {
    bool left = false;
    for (const pid_t group : stopping) {
        if (group <= 0) continue;
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        if (::kill(-group, 0) == 0 || errno == EPERM) left = true;
    }
    return left;
}

// Waits in steps of 10 ms, at most `steps` of them, until no process of the
// groups is left; true when none is.
bool waitUntilNoneLeft(const GroupList& stopping, int steps) {
    const timespec step{0, 10'000'000};
    for (int i = 0; i < steps; ++i) {
        if (!anyLeft(stopping)) return true;
        ::nanosleep(&step, nullptr);
    }
    return !anyLeft(stopping);
}

void sendToAll(const GroupList& stopping, int signal) {
    for (const pid_t group : stopping) {
        if (group > 0) ::kill(-group, signal);
    }
}

}  // namespace

bool add(pid_t group) {
    for (std::atomic<pid_t>& place : groups) {
        pid_t free = 0;
        if (place.compare_exchange_strong(free, group)) return true;
    }
    return false;
}

void remove(pid_t group) {
    for (std::atomic<pid_t>& place : groups) {
        pid_t expected = group;
        if (place.compare_exchange_strong(expected, 0)) return;
    }
}

bool stopAll(int signal) {
    const int savedError = errno;
    // The groups noted now are waited for even when their runs end meanwhile
    // (in another thread) and forget them.
    GroupList stopping{};
    bool any = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        stopping[i] = groups[i].load();
        any = any || stopping[i] > 0;
    }
    if (any) {
        sendToAll(stopping, signal);
        if (!waitUntilNoneLeft(stopping, 1000)) {
            sendToAll(stopping, SIGKILL);
            waitUntilNoneLeft(stopping, 500);
        }
    }
    errno = savedError;
    return any;
}

bool stopAllAndStartNoMore(int signal) {
    noMore.store(true);
    return stopAll(signal);
}

bool startsNoMore() { return noMore.load(); }

}  // namespace dustlark::ChildProcessGroups
