// Where one mounted file system ends: the mount points (bind mounts
// included) below a folder, told from an open folder without following a
// link, so that a walk can stay on the file system it started on.
#pragma once

#include <sys/stat.h>

namespace dustlark {

// Reads the status of the entry `name` in the open folder `folder` without
// following a symbolic link or triggering an automount. `isMountPoint` tells
// whether something is mounted there: the entry is the root of another mount
// (a bind mount of a folder or a file from the same file system included) or
// lies on another device. False, with errno set, when it cannot be read.
bool readEntryStatus(int folder, const char* name, struct stat& status, bool& isMountPoint);

// Opens the folder `name` below the open folder `parent` for listing, never
// through a symbolic link and never onto another mount, trying again when a
// signal interrupts the call. -1 when it cannot be opened (errno EXDEV when
// something is mounted there, ELOOP when it is a link).
int openFolderOnSameMount(int parent, const char* name);

}  // namespace dustlark
