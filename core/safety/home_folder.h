// The current user's home folder.
#pragma once

#include <filesystem>

namespace dustlark {

// $HOME when it is an absolute path, otherwise (unset, empty or relative) the
// home folder that the password database gives for the current user when
// that is absolute, otherwise "/".
std::filesystem::path currentHomeFolder();

}  // namespace dustlark
