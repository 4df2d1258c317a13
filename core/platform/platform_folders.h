// Where a folder that Dustlark names below the home folder lies on this
// system. The catalogue, the safety policy, the preferences and the log name
// their folders as a macOS home folder lays them out ("Library/Caches/pip",
// "Library/Application Support/Claude/Cache", ".npm/_npx", …); this is the one
// place that turns such a path into this system's location, by the XDG base
// folders:
//
//   "Library/Caches/…"               $XDG_CACHE_HOME/…   or ".cache/…"
//   "Library/Application Support/…"  $XDG_CONFIG_HOME/…  or ".config/…"
//   "Library/Preferences/…"          $XDG_CONFIG_HOME/…  or ".config/…"
//   "Library/Logs/…"                 $XDG_STATE_HOME/…   or ".local/state/…"
//   "Library/LaunchAgents/…"         unchanged (only launchctl reads it)
//   "Library/<name>/…" otherwise     $XDG_DATA_HOME/<name>/… or ".local/share/<name>/…"
//   anything else                    unchanged
//
// A variable counts only when it holds an absolute path that lies below the
// home folder (after "." and ".." are resolved); otherwise its default
// applies, so that every mapped folder stays inside the home folder. Only the
// leading "Library/<name>" is read: the rest of the path is appended as
// written. Nothing here touches the disk.
#pragma once

#include <filesystem>

namespace dustlark::PlatformFolders {

// `relative` (a path below the home folder, as the catalogue writes it) below
// `home` on this system, with the XDG variables of this process's environment.
std::filesystem::path location(const std::filesystem::path& home, const std::filesystem::path& relative);

}  // namespace dustlark::PlatformFolders
