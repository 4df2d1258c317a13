/*
 * Tells whether an application of one family is running by walking the application list until one
 * entry matches. Names and bundle folder names are lower-cased before they are compared, and a
 * match on either is enough. The overload without a list reads the live one and passes it to the
 * other, so both follow the same matching rules.
 */
#include "core/safety/app_activity.h"

#include "core/paths/path_forms.h"
#include "core/platform/procfs_running_application_list.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <string>
#include <string_view>

namespace dustlark::AppActivity {

namespace {

// Entries must be lower case, because they are compared with lower-cased text.
constexpr std::array<std::string_view, 14> adobeNames = {
    "photoshop",
    "adobe photoshop",
    "bridge",
    "adobe bridge",
    "lightroom",
    "adobe lightroom",
    "lightroom classic",
    "adobe lightroom classic",
    "after effects",
    "adobe after effects",
    "premiere pro",
    "adobe premiere pro",
    "media encoder",
    "adobe media encoder",
};

// Full Unicode lower-casing without a language's special rules.
std::string lowerCased(const std::string& text) {
    std::string lower;
    // The root locale keeps the result the same everywhere: Turkish rules would turn "BRIDGE" into
    // "brıdge" with a dotless i, which matches no entry.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

// The text must be longer than the word, which also keeps the index in range: "photoshop 2025"
// passes, while "photoshopper" and "photoshop" alone don't. Callers test equality separately.
bool beginsWithWord(std::string_view text, std::string_view word) {
    return text.size() > word.size() && text.substr(0, word.size()) == word && text[word.size()] == ' ';
}

bool isAdobe(std::string_view name, std::string_view bundle) {
    for (std::string_view adobe : adobeNames) {
        if (name == adobe || beginsWithWord(name, adobe)) return true;
    }
    for (std::string_view adobe : adobeNames) {
        // "photoshop.app" matches by equality, "adobe photoshop 2025.app" by its first words.
        if (bundle == std::string(adobe) + ".app" || beginsWithWord(bundle, adobe)) return true;
    }
    return false;
}

bool belongsTo(AppFamily family, const RunningApplication& application) {
    // A missing name or bundle becomes "", which equals no entry and begins with none.
    const std::string name = lowerCased(application.name.value_or(""));
    const std::string bundle =
        application.bundleURL ? lowerCased(standardized(*application.bundleURL).filename().native()) : "";
    switch (family) {
        case AppFamily::claude: return name == "claude" || bundle == "claude.app";
        case AppFamily::codex:
            return name == "codex" || name == "chatgpt" || bundle == "codex.app" || bundle == "chatgpt.app";
        case AppFamily::adobe: return isAdobe(name, bundle);
    }
    return false;
}

}  // namespace

bool isRunning(AppFamily family) { return isRunning(family, ProcfsRunningApplicationList()); }

bool isRunning(AppFamily family, const RunningApplicationList& applications) {
    for (const RunningApplication& application : applications.runningApplications()) {
        if (belongsTo(family, application)) return true;
    }
    return false;
}

}  // namespace dustlark::AppActivity
