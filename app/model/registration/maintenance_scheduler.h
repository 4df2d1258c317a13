// Registration of the weekly maintenance agent with the per-user service
// manager, kept in step with the shared preferences. Everything is read afresh
// on every call; nothing is held in memory.
#pragma once

#include "core/maintenance/weekly_schedule.h"
#include "core/platform/own_locations.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace dustlark {

// What the weekly-maintenance card shows. At most one flag is true.
struct SchedulerStatus {
    bool enabled = false;
    bool needsApproval = false;
    QString detail;

    bool operator==(const SchedulerStatus&) const = default;
};

// A failure of the registration whose description is the sentence shown to
// the user. Failures of the platform (a tool that cannot start, a file that
// cannot be removed, a refused registration) are thrown as other
// std::exception types whose what() is their description.
class SchedulerError : public std::runtime_error {
public:
    enum class Kind { legacyRemoval, helperMissing, installRequired, registrationUnavailable };

    static SchedulerError legacyRemoval(std::int32_t exitStatus);
    static SchedulerError helperMissing();
    static SchedulerError installRequired();
    static SchedulerError registrationUnavailable();

    Kind kind() const { return kind_; }
    // The launchctl exit status of a legacyRemoval, 0 otherwise.
    std::int32_t exitStatus() const { return exitStatus_; }

private:
    SchedulerError(Kind kind, std::int32_t exitStatus, const std::string& description);
    Kind kind_;
    std::int32_t exitStatus_;
};

namespace MaintenanceScheduler {

inline constexpr const char* label = "com.orvel.dustlark.maintenance";
inline constexpr const char* plistName = OwnLocations::agentPropertyList;
// The agent executable inside the application bundle.
inline constexpr const char* agentExecutable = "Contents/Helpers/DustlarkAgent";

// The tool that removes the older per-user registration, "/bin/launchctl"
// unless a test put a stand-in in its place.
std::filesystem::path launchctlPath();
void setLaunchctlPath(std::filesystem::path path);

// The three-field status; `schedule` defaults to the stored one. Never fails.
SchedulerStatus status(std::optional<WeeklySchedule> schedule = std::nullopt);
// Opens the service manager's approval settings, where there are any.
void openApprovalSettings();
// At start-up: turns weekly maintenance off and removes an older per-user
// registration when one exists. Throws on failure.
void migrateRegistrationIfNeeded(const WeeklySchedule& schedule);
// Registers the bundled agent and stores the schedule. Throws on failure.
void enable(const WeeklySchedule& schedule);
// Turns weekly maintenance off and unregisters the agent. Throws on failure.
void disable();

}  // namespace MaintenanceScheduler

}  // namespace dustlark
