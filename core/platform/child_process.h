// Runs one child process without a shell: an executable with its arguments,
// a prepared environment and a working folder, standard output and standard
// error sharing one pipe that is read while the child runs. Tool queries and
// cleanup commands both start their tools through it.
#pragma once

#include "core/platform/command_environment.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace dustlark {

struct ChildProcessRequest {
    // Started as given (argv[0] is its path); no search along PATH.
    std::filesystem::path executable;
    // Passed unchanged and in order after argv[0].
    std::vector<std::string> arguments;
    // The child's whole environment.
    EnvironmentVariables environment;
    // The child's current folder; empty keeps the caller's.
    std::filesystem::path workingDirectory;
    // Sends standard error to the null device instead of the pipe, so that
    // the output holds what the child wrote to standard output alone.
    bool discardStandardError = false;
};

// How a child ended.
enum class ChildTermination {
    exit,  // `status` is the exit status
    // `status` is the number of the signal that ended it, or that stopped it:
    // a child that stops is ended with its group (see ChildProcess::run).
    uncaughtSignal,
};

struct ChildProcessResult {
    ChildTermination termination;
    int status;
    // What the child wrote to standard output and standard error (standard
    // output alone when the request discards standard error), as raw
    // bytes in the order written: all of it up to
    // ChildProcess::keptOutputBytes, else its first and its last half of
    // that, each cut at a UTF-8 character's edge and joined by a line feed.
    std::string output;
    // How many bytes were read from the pipe, kept or not.
    std::uint64_t outputLength;

    // True when the child exited with status 0.
    bool succeeded() const { return termination == ChildTermination::exit && status == 0; }
};

// The command working folder, checked and created before a child starts there.
struct PreparedWorkingDirectory {
    enum class State {
        ready,         // exists (or was created) and is not a symbolic link
        symbolicLink,  // the folder itself is a symbolic link: nothing may be made or started there
        notCreated,    // it did not exist and could not be created (`error` says why)
    };
    std::filesystem::path location;
    State state;
    std::error_code error;
};

namespace ChildProcess {

// Refuses CommandEnvironment::workingDirectory(home) when the folder itself is
// a symbolic link (read without following it); otherwise creates it with its
// parents. Linked folders further up its way (a "Library/Caches" moved to
// another disk) are followed like any other folder. Tool queries and cleanup
// commands both start their tools only in a folder that passed.
PreparedWorkingDirectory prepareWorkingDirectory(const std::filesystem::path& home);

// The most of a child's output that is held in memory; the rest is read and
// dropped.
inline constexpr std::size_t keptOutputBytes = 8 * 1024 * 1024;

// Starts the child and waits for it, collecting its combined output. Absent
// when the child could not be started (missing or non-executable file, bad
// working folder, no resources) or its end could not be learnt; `startError`
// then says why. Throws nothing but std::bad_alloc.
// The child gets no descriptor of this process besides its standard streams:
// standard input reads from /dev/null. It leads a session of its own, without
// a controlling terminal (a tool that would ask the user on the terminal
// cannot open /dev/tty and fails at once), and so a process group of its own,
// noted in ChildProcessGroups while it runs; none starts once
// ChildProcessGroups::stopAllAndStartNoMore has been called (`startError` is
// then ECANCELED). A child that stops (SIGSTOP and the like) could wait for
// good for someone to let it go on: it is killed with its group at once and
// reported as ended by the signal that stopped it. There is no time limit on
// the child itself; once it has
// ended, the pipe is read until it closes or for ten seconds at most
// (something the child started may keep it open for good).
std::optional<ChildProcessResult> run(const ChildProcessRequest& request, std::error_code& startError);
std::optional<ChildProcessResult> run(const ChildProcessRequest& request);

// The output as UTF-8 text trimmed of white space and line breaks at both
// ends; absent when the bytes are not valid UTF-8.
std::optional<std::string> outputText(const std::string& output);

}  // namespace ChildProcess
}  // namespace dustlark
