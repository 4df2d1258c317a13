// Stand-in executables for the tools the scanner queries (npm, pnpm, python3,
// docker), for the cases the real tools cannot show here: they are small
// "#!/bin/sh" scripts in an nvm version folder of a scratch home, which the
// scanner's tool lookup searches before the system folders.
#pragma once

#include "tests/support/scratch_home.h"

#include <filesystem>
#include <string>

namespace dustlark::testing {

// Writes ".nvm/versions/node/<version>/bin/<name>" running `script` under
// /bin/sh and makes it executable; returns its location.
std::filesystem::path installStandInTool(const ScratchHome& home, const std::string& name, const std::string& script,
                                         const std::string& version = "99.0.0");

// Stand-ins for npm, pnpm, python3 and docker that all exit with status 1, so
// that a scan runs no real tool: npm and pnpm fall back to their default
// folders, pip and Docker give no row.
void installFailingStandInTools(const ScratchHome& home, const std::string& version = "99.0.0");

}  // namespace dustlark::testing
