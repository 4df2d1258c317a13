// What a network file system does when its server has lost a folder that a
// client still holds: the client's next look through it fails with ESTALE
// ("Stale file handle"). No such file system is at hand in a test, so a
// seccomp filter gives that error where a walk climbs back to a folder it
// closed on the way down.
#pragma once

namespace dustlark::testing {

// From now on, in the calling thread and the threads it starts later, opening
// a folder relative to an open folder with the walks' flags (the way they
// reopen ".." on the way back up) fails with ESTALE. Folders opened from the
// working folder or by full path, and subfolders opened through openat2 as
// the removals and the plans descend, open as before. It cannot be undone:
// call it in a child process. False when the system does not allow it.
bool makeFolderReopensStale();

}  // namespace dustlark::testing
