// Reading a descriptor to its end: read(2) returns a part at a time and may
// be interrupted; every reader of whole files goes through this one loop.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace dustlark {

// Every byte from the descriptor's position to its end, going on after
// interruptions; nothing on a read error, or when there are more than
// `maximumBytes` (a file that grows while it is read stops there).
std::optional<std::string> readWhole(int descriptor,
                                     std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());

}  // namespace dustlark
