// The shared records of the core: what a scan produces, what a candidate plans
// to do, and what a cleanup run returns. All of them are plain values that live
// only in memory; texts are UTF-8, byte counts are signed 64-bit integers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dustlark {

using Date = std::chrono::system_clock::time_point;

// How safe a location is to clean. The declaration order is the sort order.
// (`protected` is a C++ keyword, hence the trailing underscore.)
enum class SafetyLevel { safe, review, protected_ };

// "safe", "review", "protected".
std::string_view textForm(SafetyLevel level);

// The desktop application that must be closed before a candidate is touched.
enum class AppFamily { claude, codex, adobe };

// "claude", "codex", "adobe".
std::string_view textForm(AppFamily family);
// "Claude", "Codex", "Adobe": the form that messages show.
std::string capitalizedName(AppFamily family);

// A tool's own cleanup command: the executable and its arguments, passed
// unchanged and in order.
struct CommandSpec {
    std::filesystem::path executable;
    std::vector<std::string> arguments;

    bool operator==(const CommandSpec&) const = default;
};

// What cleaning a candidate does.
class CleanupAction {
public:
    struct RemoveDirectory {
        std::filesystem::path directory;
        bool operator==(const RemoveDirectory&) const = default;
    };
    struct RemoveFilesOlderThan {
        std::filesystem::path directory;
        std::int64_t days;
        bool operator==(const RemoveFilesOlderThan&) const = default;
    };
    struct RunCommand {
        CommandSpec command;
        bool operator==(const RunCommand&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    using Value = std::variant<RemoveDirectory, RemoveFilesOlderThan, RunCommand, None>;

    static CleanupAction removeDirectory(std::filesystem::path directory);
    static CleanupAction removeFilesOlderThan(std::filesystem::path directory, std::int64_t days);
    static CleanupAction runCommand(CommandSpec command);
    static CleanupAction none();

    // True for a tool's own cleanup command, which chooses by itself what to remove.
    bool usesCleanupUtility() const;

    // The payload of each case, or nullptr when the action is another case.
    const RemoveDirectory* asRemoveDirectory() const { return std::get_if<RemoveDirectory>(&value_); }
    const RemoveFilesOlderThan* asRemoveFilesOlderThan() const { return std::get_if<RemoveFilesOlderThan>(&value_); }
    const RunCommand* asRunCommand() const { return std::get_if<RunCommand>(&value_); }
    bool isNone() const { return std::holds_alternative<None>(value_); }

    const Value& value() const { return value_; }

    bool operator==(const CleanupAction&) const = default;

private:
    explicit CleanupAction(Value value) : value_(std::move(value)) {}
    Value value_;
};

// One catalogue row. Its identity is `id`.
struct CleanupCandidate {
    std::string id;
    std::string name;
    std::string category;
    SafetyLevel safety;
    std::string reason;
    std::string location;
    std::optional<std::int64_t> estimatedBytes;
    std::optional<std::filesystem::path> measurementURL;
    CleanupAction action;
    bool defaultEnabled;
    std::optional<AppFamily> requiresClosedApp;
    std::optional<std::string> blockedReason;

    bool operator==(const CleanupCandidate&) const = default;
};

// The result of one scan.
struct ScanSnapshot {
    Date date;
    std::vector<CleanupCandidate> candidates;
    std::optional<std::int64_t> freeBytes;
    std::optional<int> usedPercent;

    bool operator==(const ScanSnapshot&) const = default;
};

// The outcome of one candidate in one run, in this order.
enum class MaintenanceEntryStatus { planned, cleaned, partial, skipped, failed };

// "planned", "cleaned", "partial", "skipped", "failed".
std::string_view textForm(MaintenanceEntryStatus status);
// "PLANNED", "CLEANED", ...: the form the log and the agent's output show.
std::string upperCasedTextForm(MaintenanceEntryStatus status);

// One file of a plan or a cleanup; its identity is `path`.
struct MaintenanceDetail {
    std::string path;
    std::int64_t bytes;
    std::optional<Date> modifiedAt;

    bool operator==(const MaintenanceDetail&) const = default;
};

// The outcome for one candidate in one run. Every construction makes a fresh
// random identifier (UUID version 4, lower-case text form).
struct MaintenanceEntry {
    MaintenanceEntry(std::string candidateID, std::string name, MaintenanceEntryStatus status, std::string message,
                     std::int64_t reclaimedBytes, std::string location, std::string plannedAction,
                     std::optional<std::int64_t> estimatedBytes, std::optional<std::int64_t> fileCount,
                     std::vector<MaintenanceDetail> details, bool detailsTruncated, bool supportsItemExclusions,
                     std::vector<std::string> protectedPaths);

    std::string id;
    std::string candidateID;
    std::string name;
    MaintenanceEntryStatus status;
    std::string message;
    std::int64_t reclaimedBytes;
    std::string location;
    std::string plannedAction;
    std::optional<std::int64_t> estimatedBytes;
    std::optional<std::int64_t> fileCount;
    std::vector<MaintenanceDetail> details;
    bool detailsTruncated;
    bool supportsItemExclusions;
    std::vector<std::string> protectedPaths;
};

// The entry's status in upper case, ": ", its name, " — " and its message:
// the first line of the entry in the maintenance log and its line in the
// agent's output (both escape it into one line).
std::string statusLine(const MaintenanceEntry& entry);

// The result of one engine run.
struct MaintenanceReport {
    Date startedAt;
    Date finishedAt;
    bool dryRun;
    std::vector<MaintenanceEntry> entries;
    std::int64_t filesystemDeltaBytes;

    // True when no entry failed or was only partly done.
    bool succeeded() const;
};

// A fresh random UUID (version 4) in its lower-case text form.
std::string makeRandomUUID();

}  // namespace dustlark
