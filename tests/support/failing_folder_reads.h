// What a disk does when it fails part way through a folder (EIO), or a
// network file system whose server has lost the folder (ESTALE): a read of
// the folder's entries that went well is followed by one that fails. No such
// file system is at hand in a test, so a seccomp filter gives the error to
// every read of a folder's entries from a chosen moment on.
#pragma once

namespace dustlark::testing {

// From now on, in the calling thread and the threads it starts later, every
// read of a folder's entries (getdents64) fails with `error`. It cannot be
// undone: call it in a child process. False when the system does not allow it.
bool makeFolderReadsFail(int error);

}  // namespace dustlark::testing
