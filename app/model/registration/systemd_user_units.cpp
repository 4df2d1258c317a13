/*
 * Works out where the user's units live, what they are called and what they contain, without
 * writing a file or starting a process. SystemdUserAgentService writes these texts and later
 * compares the files with freshly built ones, so the same input must give the same bytes. Changing
 * even a comment line in a text makes existing registrations read as not registered.
 */
#include "app/model/registration/systemd_user_units.h"

#include "core/paths/path_forms.h"
#include "core/records/utf8_text.h"

#include <array>
#include <cstdio>

namespace dustlark::SystemdUserUnits {

namespace fs = std::filesystem;

namespace {

// Takes an unsigned char because bytes of UTF-8 text above 0x7f would be negative as a signed char
// and pass for control characters.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The program word of ExecStart=: systemd expands specifiers there but no
// variables, and refuses a path with a quote, an apostrophe or a backslash
// however it is escaped.
std::optional<std::string> quotedProgram(const std::string& path) {
    // A path that does not come back unchanged from decoding is not valid UTF-8 and is refused.
    // Otherwise "/opt/50%/Agent" becomes "/opt/50%%/Agent" in quotes.
    if (decodedUTF8(path) != path) return std::nullopt;
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\'' || c == '\\' || isControl(static_cast<unsigned char>(c))) return std::nullopt;
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// A later word of ExecStart=: C escapes are undone inside the quotes,
// specifiers ("%") and variables ("$") are expanded, so each is doubled.
std::optional<std::string> quotedArgument(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        // An argument reaches a program as a string that ends at the first zero byte, so a word
        // containing one cannot be passed on.
        if (byte == 0) return std::nullopt;
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%' || c == '$') {
            quoted += c;
            quoted += c;
        } else if (isControl(byte)) {
            // Five characters hold the backslash, the x, two hexadecimal digits and the
            // terminating zero; a newline becomes \x0a and cannot break the ExecStart line.
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
            quoted += escaped.data();
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

// XDG_CONFIG_HOME is followed only when it is absolute and inside the home folder. With the home
// /home/user, "/home/user/.cfg" is used, while "/etc/xdg" or "cfg" gives /home/user/.config.
fs::path configFolder(const fs::path& home, const EnvironmentVariables& environment) {
    const fs::path standardHome = standardized(home);
    if (const auto found = environment.find("XDG_CONFIG_HOME"); found != environment.end()) {
        const fs::path configured(found->second);
        if (configured.is_absolute() && isPathInside(literalPath(configured), literalPath(standardHome))) {
            return standardized(configured);
        }
    }
    return standardHome / ".config";
}

fs::path unitsFolder(const fs::path& home, const EnvironmentVariables& environment) {
    return configFolder(home, environment) / "systemd" / "user";
}

std::string serviceName(const std::string& label) { return label + ".service"; }

std::string timerName(const std::string& label) { return label + ".timer"; }

// One word that cannot be written makes the whole text empty, so no unit with a shortened command
// comes about.
std::optional<std::string> serviceText(const fs::path& program, const std::vector<std::string>& arguments) {
    std::optional<std::string> command = quotedProgram(program.string());
    if (!command) return std::nullopt;
    for (const std::string& argument : arguments) {
        const std::optional<std::string> word = quotedArgument(argument);
        if (!word) return std::nullopt;
        *command += ' ' + *word;
    }
    return "# Written by Dustlark when weekly maintenance is switched on, removed when it\n"
           "# is switched off. The agent itself decides whether a weekly slot is due.\n"
           "[Unit]\n"
           "Description=Dustlark weekly maintenance\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "# A run that has not ended after two hours (a tool that hangs) is stopped,\n"
           "# so that the timer can start the next one.\n"
           "TimeoutStartSec=2h\n"
           "ExecStart=" +
           *command + "\n";
}

// An interval of 3600 is written as "3600s". OnUnitActiveSec counts from the service's last
// activation, so OnBootSec is needed to bring about a first one. WantedBy makes enable place the
// link in timers.target.wants, the folder where holdsRegistration looks and removeRegistration
// tidies up.
std::string timerText(const std::string& serviceName, std::int64_t intervalSeconds) {
    const std::string interval = std::to_string(intervalSeconds) + "s";
    return "# Written by Dustlark together with " + serviceName +
           ".\n"
           "[Unit]\n"
           "Description=Dustlark weekly maintenance check every " +
           interval +
           "\n"
           "\n"
           "[Timer]\n"
           "OnBootSec=5min\n"
           "OnUnitActiveSec=" +
           interval +
           "\n"
           "Persistent=true\n"
           "Unit=" +
           serviceName +
           "\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

}  // namespace dustlark::SystemdUserUnits
