// The per-user service manager that starts the bundled maintenance agent: one
// narrow interface, so that another system's manager can stand beside this
// system's (systemd's user manager, SystemdUserAgentService).
//
// The agent service is described by a property list in the bundle's
// "Contents/Library/LaunchAgents/" folder; every call names the bundle and
// the list's file name and reads what it needs afresh.
#pragma once

#include "app/model/bundle/application_bundle.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace dustlark {

// As the service manager reports the agent service.
enum class AgentServiceStatus {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3,
};

// A failure of the service manager; its description is a sentence for the user.
class ServiceManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AgentServiceManager {
public:
    virtual ~AgentServiceManager() = default;

    // Never fails: what cannot be learnt reads as not registered, a missing
    // or unreadable property list as not found.
    virtual AgentServiceStatus status(const ApplicationBundle& bundle, const std::string& plistName) = 0;
    // Registers the agent for the current user. Throws ServiceManagerError.
    virtual void registerService(const ApplicationBundle& bundle, const std::string& plistName) = 0;
    // Removes the registration, also one that `holdsRegistration` finds but
    // `status` does not count. Throws ServiceManagerError.
    virtual void unregisterService(const ApplicationBundle& bundle, const std::string& plistName) = 0;
    // Whether the manager holds anything of a registration under the list's
    // label, made by whichever copy of the application and however far it
    // got: what switching off must take away. By default, a registration
    // that is enabled or awaits approval. Never fails.
    virtual bool holdsRegistration(const ApplicationBundle& bundle, const std::string& plistName) {
        const AgentServiceStatus current = status(bundle, plistName);
        return current == AgentServiceStatus::enabled || current == AgentServiceStatus::requiresApproval;
    }
    // Opens the settings where the user approves background agents, where
    // the system has such a step.
    virtual void openApprovalSettings() = 0;

    // The manager the application uses: this system's, unless a test put
    // another in its place.
    static std::shared_ptr<AgentServiceManager> current();
    // Puts `manager` in place of this system's; nothing restores it. For tests.
    static void setCurrentForTesting(std::shared_ptr<AgentServiceManager> manager);
};

}  // namespace dustlark
