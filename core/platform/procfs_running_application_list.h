// The running applications on Linux: the current user's processes, read from
// the proc file system in the order it lists them.
#pragma once

#include "core/platform/running_application_list.h"

#include <filesystem>

namespace dustlark {

class ProcfsRunningApplicationList : public RunningApplicationList {
public:
    // `processTable` is where the proc file system is mounted; tests pass a
    // folder of their own.
    explicit ProcfsRunningApplicationList(std::filesystem::path processTable = "/proc");

    // One application for each process owned by the current user (the owner
    // of its process-table entry equals getuid()). Its name is the file name
    // of its executable (the kernel's " (deleted)" marker dropped when the file
    // is gone), or the process's short command name when the executable cannot
    // be read. Its bundle folder is the nearest folder above the executable
    // whose name ends in ".app". A table that cannot be listed gives no
    // applications.
    std::vector<RunningApplication> runningApplications() const override;

private:
    std::filesystem::path processTable_;
};

}  // namespace dustlark
