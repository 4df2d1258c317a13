// The current user's home folder.
#pragma once

#include <filesystem>

namespace dustlark {

// $HOME when it is set and not empty, otherwise the home folder that the
// password database gives for the current user, otherwise "/".
std::filesystem::path currentHomeFolder();

}  // namespace dustlark
