/*
 * Writes shell scripts into a scratch home in place of real tools and marks them executable.
 */
#include "tests/support/stand_in_tools.h"

namespace dustlark::testing {
namespace fs = std::filesystem;

fs::path installStandInTool(const ScratchHome& home, const std::string& name, const std::string& script,
                            const std::string& version) {
    const fs::path tool =
        home.writeText(fs::path(".nvm/versions/node") / version / "bin" / name, "#!/bin/sh\n" + script);
    // By default fs::permissions replaces the whole mode, here with 0755, so the result does not
    // depend on the umask the file was created under.
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return tool;
}

void installFailingStandInTools(const ScratchHome& home, const std::string& version) {
    for (const char* name : {"npm", "pnpm", "python3", "docker"}) installStandInTool(home, name, "exit 1\n", version);
}

}  // namespace dustlark::testing
