// The private working folder and the prepared environment that every tool
// query and cleanup command runs with. Nothing here touches the disk.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace dustlark {

// Environment variables by name.
using EnvironmentVariables = std::map<std::string, std::string>;

namespace CommandEnvironment {

// This process's own environment.
EnvironmentVariables currentProcessEnvironment();

// "Library/Caches/Dustlark/CommandWork" inside `home`, placed by
// PlatformFolders; not created here.
std::filesystem::path workingDirectory(const std::filesystem::path& home);

// `base` with HOME set to the standardised home folder and PATH set to the
// executable's folder, then "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
// then the inherited PATH (empty parts dropped); everything else unchanged.
EnvironmentVariables forExecutable(const std::filesystem::path& executable, const std::filesystem::path& home,
                                   const EnvironmentVariables& base = currentProcessEnvironment());

}  // namespace CommandEnvironment
}  // namespace dustlark
