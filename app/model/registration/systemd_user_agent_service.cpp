/*
 * Turns the bundle's property list into a service and a timer unit and drives systemctl to enable,
 * start, query and remove them. Each public call reads the list or at least its label, works out
 * the unit folder from the current home and environment, and asks once whether the user manager
 * runs; that answer decides between offline and live systemctl calls. Changes go through
 * requireSystemctl, which throws, and queries through answer, which gives an empty string on
 * failure. Registering and unregistering share removeRegistration, so a failed switch-on is undone
 * by the same steps as a switch-off. The systemctl path is the only state kept.
 */
#include "app/model/registration/systemd_user_agent_service.h"

#include "app/model/registration/agent_property_list.h"
#include "app/model/registration/systemd_user_units.h"
#include "app/model/registration/user_unit_files.h"
#include "core/paths/path_forms.h"
#include "core/safety/home_folder.h"

#include <sstream>
#include <unistd.h>
#include <utility>

namespace dustlark {

namespace fs = std::filesystem;

namespace {

// Empty and relative entries of PATH are skipped, since they would make the result depend on the
// working directory: "bin::/opt/tools:/usr/bin" is first tried at /opt/tools/systemctl. The
// fallback is returned unchecked; if it is missing, that shows when it is started.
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
    // Derived from the inherited XDG_CONFIG_HOME before that value is overwritten. unitsFolder
    // starts from the same configFolder result, so systemctl looks where the units are written.
    environment["XDG_CONFIG_HOME"] = SystemdUserUnits::configFolder(home, environment).string();
    environment["HOME"] = standardized(home).string();
    if (offline) environment["SYSTEMD_OFFLINE"] = "1";
    return environment;
}

// Output that is not text gives "", which matches none of the expected answers. Without a newline
// find returns npos and the whole text is kept, so "enabled\n" and "enabled" read alike.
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

}  // namespace

// PATH is searched once, at construction; a later change to it is not noticed by this object.
SystemdUserAgentService::SystemdUserAgentService() : systemctl_(systemctlAlongPath()) {}

SystemdUserAgentService::SystemdUserAgentService(fs::path systemctl) : systemctl_(std::move(systemctl)) {}

// Goes from the cheapest check to the dearest: list, unit texts, files on disk, then systemctl.
// Each check can only lower the answer, and a mismatch in the files ends it before a process is
// started.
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
    // The comparison covers the whole text. A list with another interval, or a bundle that has
    // moved, gives other text and reads as not registered, which makes enabling register afresh.
    if (UserUnitFiles::read(timerFile) != units->timerText || UserUnitFiles::read(serviceFile) != units->serviceText) {
        return AgentServiceStatus::notRegistered;
    }

    const std::string timer = SystemdUserUnits::timerName(units->label);
    const bool running = userManagerRuns();
    // Only the exact word counts: "disabled", "enabled-runtime" and the empty string of a failed
    // query all read as not registered.
    if (answer({"is-enabled", timer}, !running) != "enabled") return AgentServiceStatus::notRegistered;
    // A running manager that does not run the timer (a switch-on that
    // stopped before starting it) starts no agent before the next log-in.
    if (running && answer({"is-active", timer}, false) != "active") return AgentServiceStatus::notRegistered;
    return AgentServiceStatus::enabled;
}

// The list, the program's path and the folder are dealt with before the try block, because until
// then no unit has been written and there is nothing to take back.
void SystemdUserAgentService::registerService(const ApplicationBundle& bundle, const std::string& plistName) {
    const AgentPropertyList list = readPropertyList(bundle, plistName);
    const std::optional<Units> found = unitsFor(bundle, list);
    if (!found) {
        throw ServiceManagerError("Weekly maintenance cannot start the helper at " +
                                  bundle.path(list.program).string() +
                                  ": the service manager refuses a path with a quote, an apostrophe, a backslash, a "
                                  "control character or bytes that are not UTF-8 text. Move Dustlark to a folder "
                                  "without them.");
    }
    const Units& units = *found;
    std::error_code error;
    fs::create_directories(units.folder, error);
    if (error) {
        throw ServiceManagerError("The weekly maintenance service could not be written to " + units.folder.string() +
                                  ": " + error.message() + ".");
    }
    const std::string timer = SystemdUserUnits::timerName(units.label);
    // Asked once and kept, so that enabling and a possible undoing treat the manager the same way.
    const bool running = userManagerRuns();
    try {
        // Both files must exist before enable, which reads the timer's [Install] section to know
        // where to place its link.
        UserUnitFiles::write(units.folder / SystemdUserUnits::serviceName(units.label), units.serviceText);
        UserUnitFiles::write(units.folder / timer, units.timerText);
        requireSystemctl({"enable", timer}, !running);
        if (running) {
            // Enabling only arranges for the timer to start with timers.target later. The start
            // makes it run in this session, and the reload before it lets the manager take in the
            // text just written.
            requireSystemctl({"daemon-reload"}, false);
            requireSystemctl({"start", timer}, false);
        }
    } catch (const ServiceManagerError&) {
        // A failed switch-on leaves nothing behind, so that the next one
        // registers the whole way instead of finding a timer that is enabled
        // but never started.
        try {
            removeRegistration(units.folder, units.label, running);
        } catch (const ServiceManagerError&) {
        }
        // Passes on the failure of the switch-on itself; one from the clean-up was swallowed above
        // and does not replace it.
        throw;
    }
}

// Needs only the label, not the units' text, so a registration can be removed even when the list
// is unreadable or the program's path would be refused.
void SystemdUserAgentService::unregisterService(const ApplicationBundle& bundle, const std::string& plistName) {
    const std::optional<std::string> label = labelOf(bundle, plistName);
    if (!label) {
        readPropertyList(bundle, plistName);  // throws what is wrong with the list
        return;
    }
    removeRegistration(unitsFolder(), *label, userManagerRuns());
}

bool SystemdUserAgentService::holdsRegistration(const ApplicationBundle& bundle, const std::string& plistName) {
    const std::optional<std::string> label = labelOf(bundle, plistName);
    if (!label) return false;
    const fs::path folder = unitsFolder();
    const std::string timer = SystemdUserUnits::timerName(*label);
    // Mere presence is enough here, unlike in status: units with another copy's text, or a link
    // without its unit, still have to be taken away.
    if (UserUnitFiles::present(folder / timer) ||
        UserUnitFiles::present(folder / SystemdUserUnits::serviceName(*label)) ||
        UserUnitFiles::present(folder / "timers.target.wants" / timer)) {
        return true;
    }
    // Covers a timer that the manager still has in memory although its files are gone from the
    // folder.
    return userManagerRuns() && answer({"is-active", timer}, false) == "active";
}

// Runs every step although an earlier one failed, so that one stubborn file does not keep the rest
// in place. The rmdir takes only an empty folder, so links of other timers stay, and its result is
// ignored because a folder that remains does no harm to the removal.
void SystemdUserAgentService::removeRegistration(const fs::path& folder, const std::string& label, bool running) const {
    const std::string timer = SystemdUserUnits::timerName(label);
    std::optional<ServiceManagerError> firstFailure;
    const auto attempt = [&](const auto& step) {
        try {
            step();
        } catch (const ServiceManagerError& failure) {
            // Later failures may only follow from the first, so the first is the one reported.
            if (!firstFailure) firstFailure = failure;
        }
    };
    // Disabling works on the timer's link alone, with or without its unit.
    attempt([&] { requireSystemctl({"disable", timer}, !running); });
    // Disable removes the link for later sessions but leaves a running timer running, so it has to
    // be stopped as well.
    if (running) attempt([&] { requireSystemctl({"stop", timer}, false); });
    attempt([&] { UserUnitFiles::remove(folder / timer); });
    attempt([&] { UserUnitFiles::remove(folder / SystemdUserUnits::serviceName(label)); });
    // systemctl removes the timer's folder of links once it is empty; a
    // disable that could not (its parent unchangeable) left it behind.
    ::rmdir((folder / "timers.target.wants").c_str());
    // Comes after the files are removed; an earlier reload would read the units in again.
    if (running) attempt([&] { requireSystemctl({"daemon-reload"}, false); });
    if (firstFailure) throw *firstFailure;
}

AgentPropertyList SystemdUserAgentService::readPropertyList(const ApplicationBundle& bundle,
                                                            const std::string& plistName) {
    return AgentPropertyList::read(bundle.path("Contents/Library/LaunchAgents") / plistName);
}

std::optional<std::string> SystemdUserAgentService::labelOf(const ApplicationBundle& bundle,
                                                            const std::string& plistName) {
    try {
        return readPropertyList(bundle, plistName).label;
    } catch (const ServiceManagerError&) {
    }
    // Taken from the name, "org.example.agent.plist" gives "org.example.agent". The label becomes
    // part of file names in the unit folder, so a name with a slash, a leading dot or nothing
    // before the suffix gives no label.
    const std::string suffix = ".plist";
    if (plistName.size() <= suffix.size() || !plistName.ends_with(suffix) || plistName.find('/') != std::string::npos ||
        plistName.front() == '.') {
        return std::nullopt;
    }
    return plistName.substr(0, plistName.size() - suffix.size());
}

fs::path SystemdUserAgentService::unitsFolder() {
    return SystemdUserUnits::unitsFolder(currentHomeFolder(), CommandEnvironment::currentProcessEnvironment());
}

// Only the program's path or an argument that cannot be written in a unit makes this empty. The
// timer text names the service file, so both names must come from the same label.
std::optional<SystemdUserAgentService::Units> SystemdUserAgentService::unitsFor(const ApplicationBundle& bundle,
                                                                                const AgentPropertyList& list) {
    std::optional<std::string> service = SystemdUserUnits::serviceText(bundle.path(list.program), list.arguments);
    if (!service) return std::nullopt;
    return Units{unitsFolder(), list.label, std::move(*service),
                 SystemdUserUnits::timerText(SystemdUserUnits::serviceName(list.label), list.startInterval)};
}

std::optional<ChildProcessResult> SystemdUserAgentService::systemctl(const std::vector<std::string>& words,
                                                                     bool offline, std::error_code& startError) const {
    // The words {"is-active", "x.timer"} become "systemctl --user is-active x.timer".
    std::vector<std::string> arguments{"--user"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    // What systemctl warns about (a unit that all may write, say) goes
    // before its answer; only standard output holds the answer.
    ChildProcessRequest request{systemctl_, arguments, systemctlEnvironment(currentHomeFolder(), offline), {}};
    request.discardStandardError = true;
    return ChildProcess::run(request, startError);
}

void SystemdUserAgentService::requireSystemctl(const std::vector<std::string>& words, bool offline) const {
    std::error_code startError;
    const std::optional<ChildProcessResult> result = systemctl(words, offline, startError);
    if (!result) {
        throw ServiceManagerError("The service manager could not be reached: " + systemctl_.string() +
                                  " could not be started (" + startError.message() + ").");
    }
    // A start that worked is not enough: both a non-zero exit and a signal throw, and the message
    // tells them apart because status holds an exit code in one case and a signal number in the
    // other.
    if (!result->succeeded()) {
        const std::string ending = result->termination == ChildTermination::exit
                                       ? "exited with status " + std::to_string(result->status)
                                       : "ended by signal " + std::to_string(result->status);
        throw ServiceManagerError("The service manager refused weekly maintenance: systemctl --user " + joined(words) +
                                  " " + ending + ".");
    }
}

std::string SystemdUserAgentService::answer(const std::vector<std::string>& words, bool offline) const {
    std::error_code startError;
    const std::optional<ChildProcessResult> result = systemctl(words, offline, startError);
    // The exit status is left aside on purpose: systemctl exits non-zero for answers such as
    // "disabled" or "degraded", and the printed word is what the callers compare.
    if (!result || result->termination != ChildTermination::exit) return {};
    return firstLine(result->output);
}

// A manager that is "degraded" because some unit failed, or is just starting or stopping, still
// answers requests and counts as running. "offline", "unknown" and an empty answer do not. The
// question itself is never put offline, since its answer decides whether the other calls are.
bool SystemdUserAgentService::userManagerRuns() const {
    const std::string state = answer({"is-system-running"}, false);
    return state == "running" || state == "degraded" || state == "starting" || state == "initializing" ||
           state == "maintenance" || state == "stopping";
}

}  // namespace dustlark
