#include "app/model/registration/systemd_user_agent_service.h"

#include "app/model/registration/agent_property_list.h"
#include "app/model/registration/systemd_user_units.h"
#include "core/paths/path_forms.h"
#include "core/safety/home_folder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace dustlark {

namespace fs = std::filesystem;

namespace {

fs::path systemctlAlongPath() {
    const char* searchPath = std::getenv("PATH");
    std::stringstream folders(searchPath != nullptr ? searchPath : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / "systemctl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "/usr/bin/systemctl";
}

// The environment systemctl gets: this process's, with HOME and
// XDG_CONFIG_HOME saying where the unit folder is. Offline, systemctl works on
// the unit files itself instead of asking a user manager (which does not run).
EnvironmentVariables systemctlEnvironment(const fs::path& home, bool offline) {
    EnvironmentVariables environment = CommandEnvironment::currentProcessEnvironment();
    environment["XDG_CONFIG_HOME"] = SystemdUserUnits::configFolder(home, environment).string();
    environment["HOME"] = standardized(home).string();
    if (offline) environment["SYSTEMD_OFFLINE"] = "1";
    return environment;
}

std::optional<std::string> fileText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad()) return std::nullopt;
    return text;
}

std::string firstLine(const std::string& output) {
    const std::optional<std::string> text = ChildProcess::outputText(output);
    if (!text) return {};
    return text->substr(0, text->find('\n'));
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Writes the file whole or not at all: a temporary file beside it, renamed
// over it.
void writeUnit(const fs::path& file, const std::string& text) {
    const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.flush();
        if (!stream) {
            const int error = errno;
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw ServiceManagerError("The weekly maintenance service could not be written to " + file.string() + ": " +
                                      std::strerror(error) + ".");
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw ServiceManagerError("The weekly maintenance service could not be written to " + file.string() + ": " +
                                  error.message() + ".");
    }
}

void removeUnit(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    if (error) {
        throw ServiceManagerError("The weekly maintenance service " + file.string() +
                                  " could not be removed: " + error.message() + ".");
    }
}

}  // namespace

SystemdUserAgentService::SystemdUserAgentService() : systemctl_(systemctlAlongPath()) {}

SystemdUserAgentService::SystemdUserAgentService(fs::path systemctl) : systemctl_(std::move(systemctl)) {}

AgentServiceStatus SystemdUserAgentService::status(const ApplicationBundle& bundle, const std::string& plistName) {
    std::optional<AgentPropertyList> list;
    try {
        list = readPropertyList(bundle, plistName);
    } catch (const ServiceManagerError&) {
        return AgentServiceStatus::notFound;
    }
    const std::optional<Units> units = unitsFor(bundle, *list);
    if (!units) return AgentServiceStatus::notRegistered;

    // Units written for another copy of the application, or by an older one
    // with other settings, do not count as this bundle's registration.
    const fs::path serviceFile = units->folder / SystemdUserUnits::serviceName(units->label);
    const fs::path timerFile = units->folder / SystemdUserUnits::timerName(units->label);
    if (fileText(timerFile) != units->timerText || fileText(serviceFile) != units->serviceText) {
        return AgentServiceStatus::notRegistered;
    }

    std::error_code startError;
    const std::optional<ChildProcessResult> result =
        systemctl({"is-enabled", SystemdUserUnits::timerName(units->label)}, !userManagerRuns(), startError);
    if (result && result->termination == ChildTermination::exit && firstLine(result->output) == "enabled") {
        return AgentServiceStatus::enabled;
    }
    return AgentServiceStatus::notRegistered;
}

void SystemdUserAgentService::registerService(const ApplicationBundle& bundle, const std::string& plistName) {
    const AgentPropertyList list = readPropertyList(bundle, plistName);
    const std::optional<Units> found = unitsFor(bundle, list);
    if (!found) {
        throw ServiceManagerError("Weekly maintenance cannot start the helper at " +
                                  bundle.path(list.program).string() +
                                  ": the service manager refuses a path with a quote, an apostrophe, a backslash or a "
                                  "control character. Move Dustlark to a folder without them.");
    }
    const Units& units = *found;
    std::error_code error;
    fs::create_directories(units.folder, error);
    if (error) {
        throw ServiceManagerError("The weekly maintenance service could not be written to " + units.folder.string() +
                                  ": " + error.message() + ".");
    }
    const std::string timer = SystemdUserUnits::timerName(units.label);
    // The units written so far; a refused enable takes them away again, so
    // that a failed registration leaves nothing behind.
    std::vector<fs::path> written;
    const bool running = userManagerRuns();
    try {
        for (const auto& [name, text] : {std::pair{SystemdUserUnits::serviceName(units.label), units.serviceText},
                                         std::pair{timer, units.timerText}}) {
            writeUnit(units.folder / name, text);
            written.push_back(units.folder / name);
        }
        requireSystemctl({"enable", timer}, !running);
    } catch (const ServiceManagerError&) {
        for (const fs::path& file : written) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        throw;
    }
    if (running) {
        requireSystemctl({"daemon-reload"}, false);
        requireSystemctl({"start", timer}, false);
    }
}

void SystemdUserAgentService::unregisterService(const ApplicationBundle& bundle, const std::string& plistName) {
    const std::string label = readPropertyList(bundle, plistName).label;
    const fs::path folder = unitsFolder();
    const std::string timer = SystemdUserUnits::timerName(label);

    const bool running = userManagerRuns();
    requireSystemctl({"disable", timer}, !running);
    if (running) requireSystemctl({"stop", timer}, false);
    removeUnit(folder / timer);
    removeUnit(folder / SystemdUserUnits::serviceName(label));
    if (running) requireSystemctl({"daemon-reload"}, false);
}

AgentPropertyList SystemdUserAgentService::readPropertyList(const ApplicationBundle& bundle,
                                                            const std::string& plistName) {
    return AgentPropertyList::read(bundle.path("Contents/Library/LaunchAgents") / plistName);
}

fs::path SystemdUserAgentService::unitsFolder() {
    return SystemdUserUnits::unitsFolder(currentHomeFolder(), CommandEnvironment::currentProcessEnvironment());
}

std::optional<SystemdUserAgentService::Units> SystemdUserAgentService::unitsFor(const ApplicationBundle& bundle,
                                                                                const AgentPropertyList& list) {
    std::optional<std::string> service = SystemdUserUnits::serviceText(bundle.path(list.program), list.arguments);
    if (!service) return std::nullopt;
    return Units{unitsFolder(), list.label, std::move(*service),
                 SystemdUserUnits::timerText(SystemdUserUnits::serviceName(list.label), list.startInterval)};
}

std::optional<ChildProcessResult> SystemdUserAgentService::systemctl(const std::vector<std::string>& words,
                                                                     bool offline, std::error_code& startError) const {
    std::vector<std::string> arguments{"--user"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return ChildProcess::run(
        ChildProcessRequest{systemctl_, arguments, systemctlEnvironment(currentHomeFolder(), offline), {}}, startError);
}

void SystemdUserAgentService::requireSystemctl(const std::vector<std::string>& words, bool offline) const {
    std::error_code startError;
    const std::optional<ChildProcessResult> result = systemctl(words, offline, startError);
    if (!result) {
        throw ServiceManagerError("The service manager could not be reached: " + systemctl_.string() +
                                  " could not be started (" + startError.message() + ").");
    }
    if (!result->succeeded()) {
        const std::string ending = result->termination == ChildTermination::exit
                                       ? "exited with status " + std::to_string(result->status)
                                       : "ended by signal " + std::to_string(result->status);
        throw ServiceManagerError("The service manager refused weekly maintenance: systemctl --user " + joined(words) +
                                  " " + ending + ".");
    }
}

bool SystemdUserAgentService::userManagerRuns() const {
    std::error_code startError;
    const std::optional<ChildProcessResult> result = systemctl({"is-system-running"}, false, startError);
    if (!result || result->termination != ChildTermination::exit) return false;
    const std::string state = firstLine(result->output);
    return state == "running" || state == "degraded" || state == "starting" || state == "initializing" ||
           state == "maintenance" || state == "stopping";
}

}  // namespace dustlark
