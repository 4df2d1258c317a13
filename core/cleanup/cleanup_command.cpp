/*
 * Runs an external cleanup tool in three stages, each with its own exception: the working folder
 * is prepared, the process is started, and its exit status is judged. Nothing is started unless
 * the folder came back ready, and output is returned only when the tool succeeded.
 */
#include "core/cleanup/cleanup_command.h"

#include "core/cleanup/cleanup_error.h"
#include "core/platform/child_process.h"
#include "core/platform/command_environment.h"

#include <optional>
#include <system_error>

namespace dustlark::CleanupCommand {

std::string execute(const CommandSpec& command, const std::filesystem::path& home) {
    const PreparedWorkingDirectory workingDirectory = ChildProcess::prepareWorkingDirectory(home);
    switch (workingDirectory.state) {
        case PreparedWorkingDirectory::State::ready: break;
        case PreparedWorkingDirectory::State::symbolicLink:
            throw CleanupExecutionError::unsafeWorkingDirectory(workingDirectory.location.native());
        case PreparedWorkingDirectory::State::notCreated:
            throw std::system_error(workingDirectory.error, workingDirectory.location.native());
    }

    const ChildProcessRequest request{command.executable, command.arguments,
                                      CommandEnvironment::forExecutable(command.executable, home),
                                      workingDirectory.location};
    std::error_code startError;
    const std::optional<ChildProcessResult> result = ChildProcess::run(request, startError);
    if (!result) throw std::system_error(startError, command.executable.native());

    // Decoded before the status is judged, because a failing tool's text travels inside the thrown
    // error. Text that cannot be decoded becomes "" and does not by itself fail the command.
    std::string output = ChildProcess::outputText(result->output).value_or("");
    if (!result->succeeded()) {
        throw CleanupError::commandFailed(command.executable.filename().native(), result->status, std::move(output));
    }
    return output;
}

// The whole file name must match: /usr/bin/python3 gives "pip", while /usr/bin/python3.11 gives
// "Verified utility".
std::string commandDisplayName(const CommandSpec& command) {
    const std::string name = command.executable.filename().native();
    if (name == "python3") return "pip";
    if (name == "npm") return "npm";
    if (name == "pnpm") return "pnpm";
    if (name == "docker") return "Docker build-cache";
    return "Verified utility";
}

}  // namespace dustlark::CleanupCommand
