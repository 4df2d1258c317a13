// Work run in a forked child process, for tests that take from the process
// what it cannot easily get back: its descriptors, its permissions, its own
// user and mount namespaces.
#pragma once

#include <functional>
#include <string>

namespace dustlark::testing {

struct ChildReport {
    enum class End {
        // The work returned its text.
        finished,
        // The child could not set itself up: the text says why.
        notSetUp,
        // The child did not end by itself within a minute, or died.
        killed,
    };
    End end;
    std::string text;
};

// Runs `work` in a forked child and hands back the text it returns. The work
// calls `notSetUp` with a reason (which does not return) when the child
// cannot be made as the test needs it.
ChildReport runInForkedChild(const std::function<std::string()>& work);
[[noreturn]] void notSetUp(const std::string& reason);

// Makes the calling child its own user namespace, as root there (the files of
// the test's user stay its own), and its own private mount namespace: what it
// sets there (mounts, inotify limits) ends with it. Calls notSetUp when the
// system does not allow it, or the child has more than one thread.
void enterOwnNamespaces();

}  // namespace dustlark::testing
