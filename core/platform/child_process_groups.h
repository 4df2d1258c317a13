// The process groups of the children that ChildProcess::run has started and
// not yet finished with, kept where a signal handler can reach them. Each
// child leads a session of its own, and so a process group of its own (its
// id is the child's process id) that holds anything it starts, so that a
// terminal's Ctrl-C reaches this program and not the tool behind its back;
// a program that stops on such a signal passes it on to these groups with
// stopAll. A program that ends while its tools still run
// stops them with stopAllAndStartNoMore, after which no child runs.
#pragma once

#include <sys/types.h>

namespace dustlark::ChildProcessGroups {

// Notes a started child's group (the child's own process id). False when
// all places are taken: the child then runs unnoted.
bool add(pid_t group);

// Forgets a group once its child has been waited for.
void remove(pid_t group);

// Sends `signal` to every noted group and waits until no process of them is
// left: ten seconds at most, then they get SIGKILL and a few seconds more.
// False, at once and with nothing sent, when no group is noted. Uses only
// calls that are safe in a signal handler, where it is meant to run; it
// reaps the children it waits for, so their ends are lost to
// ChildProcess::run. An ended process that nobody reaps still counts as
// left: a program that adopts orphans (a child subreaper) reaps what its
// tools started here, too.
bool stopAll(int signal);

// As stopAll, and from now on no child runs: ChildProcess::run starts none,
// and one that it was starting just now is killed as soon as it is noted.
// For a program that is ending while threads that start tools may go on
// until the process is gone. There is no way back.
bool stopAllAndStartNoMore(int signal);

// True once stopAllAndStartNoMore has been called.
bool startsNoMore();

}  // namespace dustlark::ChildProcessGroups
