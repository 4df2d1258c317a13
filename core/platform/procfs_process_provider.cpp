#include "core/platform/procfs_process_provider.h"

#include "core/platform/process_references.h"
#include "core/platform/procfs_reading.h"

#include <cerrno>
#include <string_view>
#include <utility>

namespace dustlark {

namespace {

// The argument strings of a cmdline file: each ended by a NUL, argument 0
// first. A process that rewrote its arguments may leave the last one without
// its NUL; it still counts.
void appendArguments(std::string_view cmdline, std::vector<std::string>& references) {
    while (!cmdline.empty()) {
        const std::size_t end = cmdline.find('\0');
        references.emplace_back(cmdline.substr(0, end));
        if (end == std::string_view::npos) break;
        cmdline.remove_prefix(end + 1);
    }
}

// What one process tells of itself, as the bytes the kernel gives: paths
// and arguments are compared with locations byte for byte, so that a
// folder whose name is not UTF-8 is still recognised.
struct ProcessItems {
    std::optional<std::string> folder;
    std::optional<std::string> executable;
    std::optional<std::string> cmdline;
};

// A process whose main thread has ended while others run on has no current
// folder, executable or arguments of its own any more (they read as gone, or
// empty); its live threads still have them.
void fillFromLiveThreads(const std::filesystem::path& process, const std::string& entry, ProcessItems& items) {
    const std::optional<std::vector<std::string>> threads = Procfs::processEntries(process / "task");
    if (!threads) return;
    for (const std::string& thread : *threads) {
        if (thread == entry) continue;
        const std::filesystem::path task = process / "task" / thread;
        if (!items.folder) items.folder = Procfs::linkText(task / "cwd");
        if (!items.executable) items.executable = Procfs::linkText(task / "exe");
        if (!items.cmdline || items.cmdline->empty()) items.cmdline = Procfs::fileBytes(task / "cmdline");
        if (items.folder && items.executable && items.cmdline && !items.cmdline->empty()) return;
    }
}

ProcessItems itemsOf(const std::filesystem::path& process, const std::string& entry) {
    ProcessItems items;
    int folderError = 0;
    int executableError = 0;
    items.folder = Procfs::linkText(process / "cwd", folderError);
    items.executable = Procfs::linkText(process / "exe", executableError);
    items.cmdline = Procfs::fileBytes(process / "cmdline");
    // Only what is gone is looked for in the threads: what is closed to us
    // (another user's process) is closed in each of them too.
    if (folderError == ENOENT || executableError == ENOENT) fillFromLiveThreads(process, entry, items);
    return items;
}

}  // namespace

ProcfsProcessProvider::ProcfsProcessProvider(std::filesystem::path processTable)
    : processTable_(std::move(processTable)) {}

std::optional<std::vector<std::string>> ProcfsProcessProvider::references() { return references("/proc"); }

std::optional<std::vector<std::string>> ProcfsProcessProvider::references(const std::filesystem::path& processTable) {
    std::optional<std::vector<std::string>> entries = Procfs::processEntries(processTable);
    // A table without a single process (not even this one) is not the
    // process table.
    if (!entries || entries->empty()) return std::nullopt;

    std::vector<std::string> references;
    for (const std::string& entry : *entries) {
        ProcessItems items = itemsOf(processTable / entry, entry);
        if (items.folder && !items.folder->empty()) references.push_back(std::move(*items.folder));
        if (items.executable) references.push_back(std::move(*items.executable));
        if (items.cmdline) appendArguments(*items.cmdline, references);
    }
    return references;
}

bool ProcfsProcessProvider::isInUse(const std::filesystem::path& location) const {
    std::optional<std::vector<std::string>> list = references(processTable_);
    if (!list) return true;
    return ProcessReferences::matches(*list, location);
}

}  // namespace dustlark
