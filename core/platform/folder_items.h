// The words both folder walks use for what they meet: which file an item is,
// what kind of item it is, and whether the walk goes into a folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace dustlark {

// Which file an item is, as (device, inode).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& status);

enum class ItemKind {
    regularFile,
    directory,
    symbolicLink,
    // A socket, pipe or device.
    other,
};

ItemKind itemKindOf(const struct stat& status);

// A walk's answer for a folder it meets: go through its contents, or not.
enum class Descent { enter, skip };

}  // namespace dustlark
