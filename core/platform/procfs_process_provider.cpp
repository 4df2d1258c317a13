#include "core/platform/procfs_process_provider.h"

#include "core/platform/process_references.h"
#include "core/platform/procfs_reading.h"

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
        const std::filesystem::path process = processTable / entry;
        if (std::optional<std::string> folder = Procfs::linkText(process / "cwd"); folder && !folder->empty()) {
            references.push_back(std::move(*folder));
        }
        if (std::optional<std::string> executable = Procfs::linkText(process / "exe")) {
            references.push_back(std::move(*executable));
        }
        if (std::optional<std::string> cmdline = Procfs::fileBytes(process / "cmdline")) {
            appendArguments(*cmdline, references);
        }
    }
    return references;
}

bool ProcfsProcessProvider::isInUse(const std::filesystem::path& location) const {
    std::optional<std::vector<std::string>> list = references(processTable_);
    if (!list) return true;
    return ProcessReferences::matches(*list, location);
}

}  // namespace dustlark
