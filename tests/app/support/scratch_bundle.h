// Application bundles and a launchctl stand-in for the registration tests.
// A scratch bundle holds what the build's Dustlark.app holds, except that its
// agent is a small "#!/bin/sh" script that exits with status 0.
#pragma once

#include "tests/support/scratch_home.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dustlark::testing {

// The Dustlark.app that the build lays out.
std::filesystem::path builtBundle();

// Lays out a bundle at `location` (created with its parents): the agent at
// Contents/Helpers/DustlarkAgent and the agent's property list of the built
// bundle. Returns `location`.
std::filesystem::path makeScratchBundle(const std::filesystem::path& location);

// Writes Contents/Info.plist holding a dictionary with `entries` (XML
// elements such as "<key>K</key><string>V</string>").
void writeInfoPlist(const std::filesystem::path& bundle, const std::string& entries);

// A stand-in for /bin/launchctl in the scratch home: it appends its words as
// one line to launchctlCalls() and exits with `printStatus` for "print" and
// `bootoutStatus` for "bootout". Returns its location.
std::filesystem::path installLaunchctlStandIn(const ScratchHome& home, int printStatus, int bootoutStatus);

// The lines the stand-in wrote, in order.
std::vector<std::string> launchctlCalls(const ScratchHome& home);

}  // namespace dustlark::testing
