/*
 * Reduces a stat result to an identity and a kind.
 */
#include "core/platform/folder_items.h"

namespace dustlark {

FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

ItemKind itemKindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return ItemKind::regularFile;
    if (S_ISDIR(status.st_mode)) return ItemKind::directory;
    // Matches just when the status was read without following links.
    if (S_ISLNK(status.st_mode)) return ItemKind::symbolicLink;
    return ItemKind::other;
}

}  // namespace dustlark
