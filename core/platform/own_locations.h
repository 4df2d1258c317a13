// Dustlark's own files and folders below the home folder, written as a macOS
// home folder lays them out; PlatformFolders places them on this system. Kept
// here, below every layer that names them, so that the programs that write
// them and the scanner, which must never offer a tool folder that holds them,
// name the same places.
#pragma once

namespace dustlark::OwnLocations {

// The preferences suite: "Library/Preferences/<suite>.json", its lock beside it.
inline constexpr const char* preferencesSuite = "com.orvel.Dustlark";
// The folder of the maintenance log.
inline constexpr const char* logFolder = "Library/Logs/Dustlark";
// The window's private folder (the single-instance socket).
inline constexpr const char* privateFolder = "Library/Caches/com.orvel.Dustlark";
// The older per-user registration of the weekly agent.
inline constexpr const char* legacyAgentFolder = "Library/LaunchAgents";
inline constexpr const char* agentPropertyList = "com.orvel.dustlark.maintenance.plist";

}  // namespace dustlark::OwnLocations
