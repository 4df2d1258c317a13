// The running-process provider for the real machine on Linux: it reads the
// live process table from the proc file system on every call and keeps
// nothing between calls.
#pragma once

#include "core/platform/running_process_provider.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {

class ProcfsProcessProvider : public RunningProcessProvider {
public:
    // `processTable` is where the proc file system is mounted; tests pass a
    // folder of their own.
    explicit ProcfsProcessProvider(std::filesystem::path processTable = "/proc");

    // The reference list of the machine: for each process in the order the
    // process table lists it (the numeric entries of /proc in directory
    // order), its current folder (when readable and not empty), its executable
    // path (when readable), then its argument strings in order, argument 0
    // first. Every reference is kept as the bytes the kernel gives (a link's
    // " (deleted)" suffix included, a name that is not UTF-8 not decoded), so
    // that it compares with a location's own bytes. A process whose main
    // thread has ended, so that its own folder or executable is gone, is read
    // through its live threads: the first that has each item gives it (and
    // its arguments, when the process's own read empty). Absent only when the
    // process table cannot be listed or lists no process.
    static std::optional<std::vector<std::string>> references();
    static std::optional<std::vector<std::string>> references(const std::filesystem::path& processTable);

    // True when the reference list cannot be read, else whether a reference
    // matches the location (ProcessReferences::matches).
    bool isInUse(const std::filesystem::path& location) const override;

private:
    std::filesystem::path processTable_;
};

}  // namespace dustlark
