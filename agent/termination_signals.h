// What the agent does when it is asked to stop (SIGTERM from the service
// manager at the end of its time limit, SIGINT from a terminal's Ctrl-C):
// the tool it runs leads a process group of its own, which the signal does
// not reach by itself, so the agent passes it on, waits until nothing of
// that group is left (SIGKILL after ten seconds) and then ends by the same
// signal. Without a tool running it ends at once, as without a handler.
// The agent adopts what its tools leave behind (a child subreaper), so that
// it can reap it.
// Nothing is written to the log meanwhile: the entry of the interrupted
// command is never written.
#pragma once

namespace dustlark {

// Installs the handlers; a signal that this process was started with
// ignored stays ignored.
void passTerminationSignalsToTools();

}  // namespace dustlark
