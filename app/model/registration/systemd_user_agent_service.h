// The agent service with systemd's user manager: registering writes a service
// and a timer unit named for the agent's label into the user's unit folder
// and enables the timer with `systemctl --user`. Without a running user
// manager systemctl works on the unit files alone (offline); a manager that
// runs is asked instead, and told to reload and start the timer. There is no approval step on this
// system: the status is never "requires approval", and opening the approval
// settings does nothing.
#pragma once

#include "app/model/registration/agent_property_list.h"
#include "app/model/registration/agent_service_manager.h"
#include "core/platform/child_process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {

class SystemdUserAgentService final : public AgentServiceManager {
public:
    // Runs "systemctl" found along $PATH (else /usr/bin/systemctl).
    SystemdUserAgentService();
    // Runs the given systemctl (tests point it at a missing file).
    explicit SystemdUserAgentService(std::filesystem::path systemctl);

    // Not found without a readable property list; enabled when the unit
    // files are regular files holding what this bundle's list asks for,
    // `systemctl --user is-enabled` prints "enabled" for the timer and, when
    // the user manager runs, `is-active` prints "active" for it; otherwise
    // not registered.
    AgentServiceStatus status(const ApplicationBundle& bundle, const std::string& plistName) override;
    // Writes both units, enables the timer and, when the user manager runs,
    // reloads it and starts the timer. When a step fails, everything of the
    // registration is taken away again (as unregisterService does, its own
    // failures ignored) before the step's failure is thrown.
    void registerService(const ApplicationBundle& bundle, const std::string& plistName) override;
    // Takes away whatever is left under the list's label, whichever program
    // its units start: disables the timer (and stops it when the user manager
    // runs), removes both units and the manager reloads. Every step is tried;
    // the first failure is thrown.
    void unregisterService(const ApplicationBundle& bundle, const std::string& plistName) override;
    // A unit under the label, the timer's link in timers.target.wants, or a
    // running manager that runs the timer.
    bool holdsRegistration(const ApplicationBundle& bundle, const std::string& plistName) override;
    void openApprovalSettings() override {}

private:
    struct Units {
        std::filesystem::path folder;
        std::string label;
        std::string serviceText;
        std::string timerText;
    };

    // The bundle's property list. Throws ServiceManagerError.
    static AgentPropertyList readPropertyList(const ApplicationBundle& bundle, const std::string& plistName);
    // The label of the list; when it cannot be read, the list's name without
    // ".plist" (the two agree), or nothing when that is no name either.
    static std::optional<std::string> labelOf(const ApplicationBundle& bundle, const std::string& plistName);
    static std::filesystem::path unitsFolder();
    // The units the list asks for; nothing when systemd cannot run its program.
    static std::optional<Units> unitsFor(const ApplicationBundle& bundle, const AgentPropertyList& list);
    // systemctl --user with the words, offline (on the unit files alone) or
    // asking the running user manager; nothing when it cannot be started.
    std::optional<ChildProcessResult> systemctl(const std::vector<std::string>& words, bool offline,
                                                std::error_code& startError) const;
    // The same, throwing ServiceManagerError unless it exits with status 0.
    void requireSystemctl(const std::vector<std::string>& words, bool offline) const;
    // The first line that systemctl writes to standard output for a query
    // (what it warns about on standard error aside); "" when it cannot run
    // or a signal ends it.
    std::string answer(const std::vector<std::string>& words, bool offline) const;
    // Disables and (when `running`) stops the timer, removes both units and
    // (when `running`) reloads the manager, trying every step; throws the
    // first failure.
    void removeRegistration(const std::filesystem::path& folder, const std::string& label, bool running) const;
    // Whether `systemctl --user is-system-running` names a running manager.
    bool userManagerRuns() const;

    std::filesystem::path systemctl_;
};

}  // namespace dustlark
