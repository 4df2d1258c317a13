// One file the user keeps out of the coming cleanup: the candidate whose
// dry-run entry lists it, and its path exactly as that entry lists it. Lives
// in the application model's memory only; never stored, never sent.
#pragma once

#include <compare>
#include <set>
#include <string>

namespace dustlark {

struct ProtectedCleanupItem {
    std::string candidateID;
    std::string path;

    auto operator<=>(const ProtectedCleanupItem&) const = default;
};

using ProtectedCleanupItemSet = std::set<ProtectedCleanupItem>;

}  // namespace dustlark
