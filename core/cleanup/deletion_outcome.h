// What one deletion did: the bytes and items removed, the items kept back and
// the failures met on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dustlark {

struct DeletionOutcome {
    // Allocated bytes of the removed files.
    std::int64_t reclaimedBytes = 0;
    // Items removed: regular files, and in a developer child also symbolic
    // links; the items a plan counts, so that the two compare. Folders are
    // never counted, nor the pipes, sockets and devices that an emptied cache
    // folder loses with its files.
    std::int64_t removedCount = 0;
    // Allocated bytes of the items counted in `protectedCount`.
    std::int64_t protectedBytes = 0;
    // Items kept back: protected by the user, refused by the policy, symbolic
    // links, and other kinds of item that an operation does not remove.
    std::int64_t protectedCount = 0;
    // One text per failure, in the order the failures happened.
    std::vector<std::string> failures;
    // The operation ended before it could remove anything: the policy refused
    // the folder, or the folder could not be opened, listed or watched.
    // `failures` then holds that one reason.
    bool endedAtTheFolder = false;

    // Zero bytes and counts, no failures.
    static DeletionOutcome empty() { return {}; }

    bool operator==(const DeletionOutcome&) const = default;
};

}  // namespace dustlark
