/*
 * Holds the service manager shared by the whole process, a SystemdUserAgentService until another
 * is set. Both public functions lock the same mutex around it.
 */
#include "app/model/registration/agent_service_manager.h"

#include "app/model/registration/systemd_user_agent_service.h"

#include <mutex>

namespace dustlark {

namespace {

std::mutex currentMutex;

// Returns a reference to the shared pointer itself, so callers must hold currentMutex while they
// use it.
std::shared_ptr<AgentServiceManager>& currentManager() {
    static std::shared_ptr<AgentServiceManager> manager = std::make_shared<SystemdUserAgentService>();
    return manager;
}

}  // namespace

std::shared_ptr<AgentServiceManager> AgentServiceManager::current() {
    std::lock_guard lock(currentMutex);
    // Copied out under the lock: a caller's manager stays alive even if it is replaced meanwhile.
    return currentManager();
}

void AgentServiceManager::setCurrentForTesting(std::shared_ptr<AgentServiceManager> manager) {
    std::lock_guard lock(currentMutex);
    currentManager() = std::move(manager);
}

}  // namespace dustlark
