// A write past the process's file-size limit (RLIMIT_FSIZE, as "ulimit -f",
// prlimit or a service's LimitFSIZE= set it) raises SIGXFSZ, whose default
// action ends the program on the spot: in the middle of a cleanup, with its
// results unprinted and a log entry torn. Both programs turn that into a
// failed write instead, which their writers meet as they meet a full disk:
// the maintenance log takes back the part of an entry that landed, a run
// whose lines cannot be written ends as a failure.
#pragma once

namespace dustlark::FileSizeLimit {

// Ignores SIGXFSZ, so that a write past the limit writes what fits and then
// fails with EFBIG, and the program goes on. Meant for the start of main,
// before any thread: the setting is the whole process's. The tools run
// through ChildProcess do not inherit it: ChildProcess starts them with
// every signal at its default.
void failWritesPastIt();

}  // namespace dustlark::FileSizeLimit
