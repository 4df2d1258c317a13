// A process table of their own for the programs under test. The agent and the
// window read the live one to tell which applications are open, and block the
// caches of those that are: with the user's Claude (or any program named so)
// running, their outcome would depend on the machine. Started in a PID
// namespace of their own with its own /proc, they see only themselves and what
// they start.
#pragma once

#include <string>
#include <vector>

namespace dustlark::testing {

struct OwnProcessTable {
    // The words placed before a program's own to start it in a namespace of
    // its own: `unshare --pid --fork --mount-proc --kill-child`, or the same
    // in a user namespace that maps the user to itself where only that is
    // allowed. Empty where this system allows neither. Killing the launcher
    // kills the program and everything it started.
    std::vector<std::string> launcher;
    // Why the programs under test cannot run here: no namespace can be made
    // and a program named like a catalogued application runs as this user.
    // Empty otherwise (with no such program the live table is as good).
    std::string unavailable;
};

// Decided once for the process: each launcher is tried on `true`.
const OwnProcessTable& ownProcessTable();

}  // namespace dustlark::testing
