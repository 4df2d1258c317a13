/*
 * Gives the shared records their behaviour: fixed texts for the enumerations, the ways to make a
 * cleanup action, and the identity and outcome of run entries. The upper-case and capitalised
 * forms are derived from textForm, so changing a word there changes the messages and status lines
 * too.
 */
#include "core/records/models.h"

#include <algorithm>
#include <cctype>
#include <uuid/uuid.h>

namespace dustlark {

std::string_view textForm(SafetyLevel level) {
    switch (level) {
        case SafetyLevel::safe: return "safe";
        case SafetyLevel::review: return "review";
        case SafetyLevel::protected_: return "protected";
    }
    // Reached only by a value outside the enumeration, for example one cast from an integer. The
    // views returned here point to string literals, so they stay valid for the whole run.
    return "";
}

std::string_view textForm(AppFamily family) {
    switch (family) {
        case AppFamily::claude: return "claude";
        case AppFamily::codex: return "codex";
        case AppFamily::adobe: return "adobe";
    }
    return "";
}

std::string capitalizedName(AppFamily family) {
    std::string name(textForm(family));
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

CleanupAction CleanupAction::removeDirectory(std::filesystem::path directory) {
    // The constructor that takes a payload is private, so these factories are how other code makes
    // an action of a chosen kind. The payload is moved in, and the path is not checked here.
    return CleanupAction(RemoveDirectory{std::move(directory)});
}

CleanupAction CleanupAction::removeFilesOlderThan(std::filesystem::path directory, std::int64_t days) {
    // `days` is stored as given, zero and negative values included.
    return CleanupAction(RemoveFilesOlderThan{std::move(directory), days});
}

CleanupAction CleanupAction::runCommand(CommandSpec command) { return CleanupAction(RunCommand{std::move(command)}); }

CleanupAction CleanupAction::none() { return CleanupAction(None{}); }

// Tests which case the variant holds, so it stays in step with asRunCommand.
bool CleanupAction::usesCleanupUtility() const { return asRunCommand() != nullptr; }

std::string_view textForm(MaintenanceEntryStatus status) {
    switch (status) {
        case MaintenanceEntryStatus::planned: return "planned";
        case MaintenanceEntryStatus::cleaned: return "cleaned";
        case MaintenanceEntryStatus::partial: return "partial";
        case MaintenanceEntryStatus::skipped: return "skipped";
        case MaintenanceEntryStatus::failed: return "failed";
    }
    return "";
}

std::string upperCasedTextForm(MaintenanceEntryStatus status) {
    std::string text(textForm(status));
    // The lambda takes an unsigned char for the same reason as the cast in capitalizedName.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string statusLine(const MaintenanceEntry& entry) {
    return upperCasedTextForm(entry.status) + ": " + entry.name + " — " + entry.message;
}

// The identifier is made here and cannot be passed in. Copying an entry keeps its identifier,
// while building a second one from the same values gives it another. The initialisers follow the
// order of the members' declarations, which is the order in which they run.
MaintenanceEntry::MaintenanceEntry(std::string candidateID_, std::string name_, MaintenanceEntryStatus status_,
                                   std::string message_, std::int64_t reclaimedBytes_, std::string location_,
                                   std::string plannedAction_, std::optional<std::int64_t> estimatedBytes_,
                                   std::optional<std::int64_t> fileCount_, std::vector<MaintenanceDetail> details_,
                                   bool detailsTruncated_, bool supportsItemExclusions_,
                                   std::vector<std::string> protectedPaths_)
    : id(makeRandomUUID()),
      candidateID(std::move(candidateID_)),
      name(std::move(name_)),
      status(status_),
      message(std::move(message_)),
      reclaimedBytes(reclaimedBytes_),
      location(std::move(location_)),
      plannedAction(std::move(plannedAction_)),
      estimatedBytes(estimatedBytes_),
      fileCount(fileCount_),
      details(std::move(details_)),
      detailsTruncated(detailsTruncated_),
      supportsItemExclusions(supportsItemExclusions_),
      protectedPaths(std::move(protectedPaths_)) {}

bool MaintenanceReport::succeeded() const {
    // Planned and skipped entries do not count against success, so a dry run with only those
    // succeeds, as does a report without entries.
    return std::none_of(entries.begin(), entries.end(), [](const MaintenanceEntry& entry) {
        return entry.status == MaintenanceEntryStatus::failed || entry.status == MaintenanceEntryStatus::partial;
    });
}

std::string makeRandomUUID() {
    uuid_t raw;
    uuid_generate_random(raw);
    // The text form has 36 characters, 32 hexadecimal digits and 4 hyphens, and uuid_unparse_lower
    // adds the terminating zero.
    char text[37];
    uuid_unparse_lower(raw, text);
    return std::string(text);
}

}  // namespace dustlark
