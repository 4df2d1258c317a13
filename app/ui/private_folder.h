// A folder that only the current user can enter: a real folder (not a link to
// one), owned by the user, open to the owner alone (mode 0700). The
// one-window socket lies in one, so that no other user can put a socket where
// Dustlark looks for its own.
#pragma once

#include <filesystem>

namespace dustlark::PrivateFolder {

// True when `folder` is such a folder now.
bool isPrivate(const std::filesystem::path& folder);

// Makes `folder` with mode 0700 when it is missing (its missing parents as
// any folder is made); true when it is then private. A folder that is already
// there is taken as it is, never changed.
bool make(const std::filesystem::path& folder);

}  // namespace dustlark::PrivateFolder
