#include "core/platform/procfs_running_application_list.h"

#include "core/paths/path_forms.h"
#include "core/platform/procfs_reading.h"
#include "core/records/utf8_text.h"

#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dustlark {

namespace {

constexpr std::string_view deletedMarker = " (deleted)";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The kernel marks the executable of a process whose file was since removed
// or replaced (an update installed while the application runs) with
// " (deleted)". The application's name is that of the file it was started
// from, so the marker goes, unless a file of that full name really exists.
std::string withoutDeletedMarker(std::string path) {
    if (!endsWith(path, deletedMarker)) return path;
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0) return path;
    path.resize(path.size() - deletedMarker.size());
    return path;
}

std::optional<std::filesystem::path> bundleFolderAbove(const std::filesystem::path& executable) {
    std::filesystem::path folder = executable.parent_path();
    while (folder.has_filename()) {
        if (endsWith(folder.filename().native(), ".app")) return folder;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

RunningApplication applicationOf(const std::filesystem::path& process) {
    RunningApplication application;
    if (std::optional<std::string> link = Procfs::linkText(process / "exe"); link && !link->empty()) {
        // The path stays the kernel's bytes, so that the marker test looks at
        // the very file; only the name, a text, is decoded.
        const std::filesystem::path executable = standardized(withoutDeletedMarker(std::move(*link)));
        if (executable.has_filename()) application.name = decodedUTF8(executable.filename().native());
        application.bundleURL = bundleFolderAbove(executable);
        return application;
    }
    if (std::optional<std::string> command = Procfs::fileBytes(process / "comm")) {
        std::string_view text = *command;
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty()) application.name = decodedUTF8(text);
    }
    return application;
}

}  // namespace

ProcfsRunningApplicationList::ProcfsRunningApplicationList(std::filesystem::path processTable)
    : processTable_(std::move(processTable)) {}

std::vector<RunningApplication> ProcfsRunningApplicationList::runningApplications() const {
    std::vector<RunningApplication> applications;
    std::optional<std::vector<std::string>> entries = Procfs::processEntries(processTable_);
    if (!entries) return applications;
    const uid_t user = ::getuid();
    for (const std::string& entry : *entries) {
        const std::filesystem::path process = processTable_ / entry;
        struct stat status;
        if (::stat(process.c_str(), &status) != 0 || status.st_uid != user) continue;
        applications.push_back(applicationOf(process));
    }
    return applications;
}

}  // namespace dustlark
