/*
 * Passes a command to ChildProcess::run and hands back its result, ending the whole process on
 * failure so that no benchmark reports a figure from a failed tool.
 */
#include "bench/support/reference_tool.h"

#include "core/platform/command_environment.h"

#include <cstdio>
#include <cstdlib>

namespace dustlark::bench {

// `command` needs at least one element, because the program is taken from its front.
ChildProcessResult runTool(const std::vector<std::string>& command) {
    const ChildProcessRequest request{
        command.front(), {command.begin() + 1, command.end()}, CommandEnvironment::currentProcessEnvironment(), {}};
    const auto result = ChildProcess::run(request);
    if (!result || !result->succeeded()) {
        std::fprintf(stderr, "%s could not run\n", command.front().c_str());
        std::exit(2);
    }
    return *result;
}

}  // namespace dustlark::bench
