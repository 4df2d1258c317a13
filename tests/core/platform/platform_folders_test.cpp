/*
 * Checks where paths written in one fixed spelling, many of them below "Library", land on this
 * system while the XDG variables hold usable, unusable or no values. Tables give each path with
 * its expected places, and three of the tests run them under every XDG setting, each round with
 * new scratch folders. The variables are set before a policy, a scanner or PlatformFolders is
 * asked, and stay set until the round ends. One test compares the places themselves, one fills
 * them and scans, one compares which paths contain each other, and the last pins down how the
 * spelling of a path is treated.
 */
#include "core/platform/platform_folders.h"

#include "core/developer_rules/developer_child_rule.h"
#include "core/maintenance/maintenance_log.h"
#include "core/maintenance/maintenance_preferences.h"
#include "core/maintenance/preferences_store.h"
#include "core/paths/path_forms.h"
#include "core/platform/command_environment.h"
#include "core/safety/safety_policy.h"
#include "core/scanning/system_scanner.h"
#include "tests/support/environment_override.h"
#include "tests/support/scratch_home.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/test_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvironmentOverride;
using testing::findRow;
using testing::installFailingStandInTools;
using testing::installStandInTool;
using testing::makeTestScanner;
using testing::ScratchHome;
using testing::setModificationTime;

// A path as the code names it, and where it lies below the home folder: with
// the XDG variables not counting, and with them set to "~/xdg-cache",
// "~/xdg-config", "~/xdg-state" and "~/xdg-data".
struct Place {
    // The spelling handed to PlatformFolders::location, relative to the home folder.
    const char* named;
    const char* usual;
    // Equal to `usual` for a path that no XDG variable governs, such as ".ssh" or ".npm".
    const char* withXdg;
};

struct ProtectedPlace {
    // Compared with the policy's own name for the location and with the name of its row in a scan,
    // so a renamed location has to be renamed here too.
    const char* name;
    Place place;
};

// Kept in the order in which SafetyPolicy lists its protected locations, because the first test
// pairs the two lists by index. ".cache/codex-runtimes" stays put even when XDG_CACHE_HOME counts:
// only names beginning with "Library/" are translated, and this one is already written as a dot
// folder.
const ProtectedPlace protectedPlaces[] = {
    {"Projects", {"Development", "Development", "Development"}},
    {"Documents", {"Documents", "Documents", "Documents"}},
    {"Desktop", {"Desktop", "Desktop", "Desktop"}},
    {"Pictures", {"Pictures", "Pictures", "Pictures"}},
    {"Messages", {"Library/Messages", ".local/share/Messages", "xdg-data/Messages"}},
    {"SSH keys", {".ssh", ".ssh", ".ssh"}},
    {"Claude data", {".claude", ".claude", ".claude"}},
    {"Codex data", {".codex", ".codex", ".codex"}},
    {"Gemini data", {".gemini", ".gemini", ".gemini"}},
    {"Codex runtimes", {".cache/codex-runtimes", ".cache/codex-runtimes", ".cache/codex-runtimes"}},
    {"Claude VM bundles",
     {"Library/Application Support/Claude/vm_bundles", ".config/Claude/vm_bundles", "xdg-config/Claude/vm_bundles"}},
    {"Claude local sessions",
     {"Library/Application Support/Claude/local-agent-mode-sessions", ".config/Claude/local-agent-mode-sessions",
      "xdg-config/Claude/local-agent-mode-sessions"}},
    {"Claude Code sessions",
     {"Library/Application Support/Claude/claude-code-sessions", ".config/Claude/claude-code-sessions",
      "xdg-config/Claude/claude-code-sessions"}},
    {"Adobe application data", {"Library/Application Support/Adobe", ".config/Adobe", "xdg-config/Adobe"}},
    {"Playwright MCP profiles",
     {"Library/Caches/ms-playwright-mcp", ".cache/ms-playwright-mcp", "xdg-cache/ms-playwright-mcp"}},
    {"Docker Desktop data",
     {"Library/Containers/com.docker.docker", ".local/share/Containers/com.docker.docker",
      "xdg-data/Containers/com.docker.docker"}},
    {"Docker Desktop shared data",
     {"Library/Group Containers/group.com.docker", ".local/share/Group Containers/group.com.docker",
      "xdg-data/Group Containers/group.com.docker"}},
};

// Shared by the protected child pattern, the developer rule and the browser row of the catalogue,
// which holds all three to the same folder.
const Place playwrightRoot{"Library/Caches/ms-playwright", ".cache/ms-playwright", "xdg-cache/ms-playwright"};

// A catalogue row: its folder, and the entry below it that the row names
// (npm's "_cacache", an npx package, a Playwright browser, an updater folder).
struct CatalogueFolder {
    // The id by which the scan's candidate is looked up. Where it has a colon, the part after it
    // repeats rowEntry.
    const char* id;
    Place place;
    // Empty when the row names the folder itself.
    const char* rowEntry;
};

// The two Premiere folders lie inside the protected "Library/Application Support/Adobe", while
// After Effects' lies under "Library/Caches" and so outside it. The updater entry's place is the
// whole cache folder, which also holds many of the other entries.
const CatalogueFolder catalogueFolders[] = {
    {"claude-cache",
     {"Library/Application Support/Claude/Cache", ".config/Claude/Cache", "xdg-config/Claude/Cache"},
     ""},
    {"claude-code-cache",
     {"Library/Application Support/Claude/Code Cache", ".config/Claude/Code Cache", "xdg-config/Claude/Code Cache"},
     ""},
    {"claude-gpu-cache",
     {"Library/Application Support/Claude/GPUCache", ".config/Claude/GPUCache", "xdg-config/Claude/GPUCache"},
     ""},
    {"codex-cache", {"Library/Caches/Codex", ".cache/Codex", "xdg-cache/Codex"}, ""},
    {"codex-bundle-cache",
     {"Library/Caches/com.openai.codex", ".cache/com.openai.codex", "xdg-cache/com.openai.codex"},
     ""},
    {"adobe-camera-raw-cache-v2",
     {"Library/Caches/Adobe Camera Raw 2", ".cache/Adobe Camera Raw 2", "xdg-cache/Adobe Camera Raw 2"},
     ""},
    {"adobe-camera-raw-cache-legacy",
     {"Library/Caches/Adobe Camera Raw", ".cache/Adobe Camera Raw", "xdg-cache/Adobe Camera Raw"},
     ""},
    {"adobe-review-camera-raw-bigtable",
     {"Library/Caches/Adobe Camera Raw BigTableGroupCache", ".cache/Adobe Camera Raw BigTableGroupCache",
      "xdg-cache/Adobe Camera Raw BigTableGroupCache"},
     ""},
    {"adobe-review-premiere-media-cache",
     {"Library/Application Support/Adobe/Common/Media Cache", ".config/Adobe/Common/Media Cache",
      "xdg-config/Adobe/Common/Media Cache"},
     ""},
    {"adobe-review-premiere-media-files",
     {"Library/Application Support/Adobe/Common/Media Cache Files", ".config/Adobe/Common/Media Cache Files",
      "xdg-config/Adobe/Common/Media Cache Files"},
     ""},
    {"adobe-review-after-effects-disk-cache",
     {"Library/Caches/Adobe/After Effects", ".cache/Adobe/After Effects", "xdg-cache/Adobe/After Effects"},
     ""},
    {"homebrew-cache", {"Library/Caches/Homebrew", ".cache/Homebrew", "xdg-cache/Homebrew"}, ""},
    {"npm-cache", {".npm", ".npm", ".npm"}, "_cacache"},
    {"pnpm-store", {"Library/pnpm/store", ".local/share/pnpm/store", "xdg-data/pnpm/store"}, ""},
    {"pip-cache", {"Library/Caches/pip", ".cache/pip", "xdg-cache/pip"}, ""},
    {"npx-package:0123456789abcdef", {".npm/_npx", ".npm/_npx", ".npm/_npx"}, "0123456789abcdef"},
    {"playwright-browser:chromium-1140", playwrightRoot, "chromium-1140"},
    {"updater:Some-updater", {"Library/Caches", ".cache", "xdg-cache"}, "Some-updater"},
};

// The other users of paths below the home folder, each asked for its place.
struct OtherPlace {
    const char* what;
    Place place;
    // Asks the code that uses the path where it lies. Null when the table names no such function;
    // the test then asks ScratchHome::path for the named path.
    std::function<fs::path(const fs::path& home)> user;
};

// The maintenance log is the one entry in these tables whose place depends on XDG_STATE_HOME. The
// agent registration has the same text three times because "Library/LaunchAgents" is expected to
// stay untranslated.
const OtherPlace otherPlaces[] = {
    {"command working folder",
     {"Library/Caches/Dustlark/CommandWork", ".cache/Dustlark/CommandWork", "xdg-cache/Dustlark/CommandWork"},
     [](const fs::path& home) { return CommandEnvironment::workingDirectory(home); }},
    {"preferences file",
     {"Library/Preferences/com.orvel.Dustlark.json", ".config/com.orvel.Dustlark.json",
      "xdg-config/com.orvel.Dustlark.json"},
     [](const fs::path& home) { return PreferencesStore::suite(MaintenancePreferences::suiteName, home).file(); }},
    {"maintenance log",
     {"Library/Logs/Dustlark/maintenance.log", ".local/state/Dustlark/maintenance.log",
      "xdg-state/Dustlark/maintenance.log"},
     [](const fs::path& home) { return MaintenanceLog::file(home); }},
    {"older agent registration",
     {"Library/LaunchAgents/com.orvel.dustlark.maintenance.plist",
      "Library/LaunchAgents/com.orvel.dustlark.maintenance.plist",
      "Library/LaunchAgents/com.orvel.dustlark.maintenance.plist"},
     nullptr},
    {"nvm versions", {".nvm/versions/node", ".nvm/versions/node", ".nvm/versions/node"}, nullptr},
};

constexpr std::array<const char*, 4> xdgVariables = {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                                     "XDG_DATA_HOME"};
// Paired by index with xdgVariables, so XDG_CACHE_HOME gets "xdg-cache". The `withXdg` paths in
// the tables begin with these names and must change along with them.
constexpr std::array<const char*, 4> xdgFolders = {"xdg-cache", "xdg-config", "xdg-state", "xdg-data"};

// What the four XDG variables hold, given the home folder and a folder
// outside it; `counts` when the places are the "withXdg" ones.
struct XdgSetting {
    const char* what;
    // Called once for each variable with its entry of xdgFolders. std::nullopt stands for a
    // variable that is not set, which is a different case from one set to an empty string.
    std::function<std::optional<std::string>(const fs::path& home, const fs::path& outside, const char* folder)> value;
    // False when the value is expected to be ignored, so that the `usual` places apply.
    bool counts;
};

// A value counts only when it is an absolute path to a folder strictly below the home folder. Each
// of the others, the home folder itself included, has to leave the usual places in force.
const XdgSetting xdgSettings[] = {
    {"unset", [](const fs::path&, const fs::path&, const char*) { return std::nullopt; }, false},
    {"inside the home folder",
     [](const fs::path& home, const fs::path&, const char* folder) { return (home / folder).native(); }, true},
    {"inside the home folder, written with dots and separators",
     [](const fs::path& home, const fs::path&, const char* folder) {
         // With the home folder at "/h" this gives "/h/./other/..//xdg-cache/", which has to count
         // as "/h/xdg-cache". Nothing here creates "other", so the dots have to be resolved from
         // the text and not by following folders on disk.
         return home.native() + "/./other/..//" + folder + "/";
     },
     true},
    {"outside the home folder",
     [](const fs::path&, const fs::path& outside, const char* folder) { return (outside / folder).native(); }, false},
    {"a relative path", [](const fs::path&, const fs::path&, const char* folder) { return std::string(folder); },
     false},
    {"empty", [](const fs::path&, const fs::path&, const char*) { return std::string(); }, false},
    {"the home folder itself", [](const fs::path& home, const fs::path&, const char*) { return home.native(); }, false},
    {"climbing out of the home folder",
     [](const fs::path& home, const fs::path&, const char* folder) {
         // With the home folder at "/t/h" this gives "/t/h/../h-xdg-cache", which begins with the
         // home folder's path but leads to "/t/h-xdg-cache" beside it. Comparing beginnings before
         // resolving the dots would wrongly accept it. The sibling setting below reaches the same
         // folder without dots, so there only a comparison of whole path components tells the two
         // apart.
         return home.native() + "/../" + home.filename().native() + "-" + folder;
     },
     false},
    {"a sibling whose name begins with the home folder's",
     [](const fs::path& home, const fs::path&, const char* folder) { return home.native() + "-" + folder; }, false},
};

// The four XDG variables set as `setting` says, for the life of the object.
class XdgEnvironment {
public:
    // The environment belongs to the whole process, so this object has to exist before the code
    // under test reads the variables and has to outlive that code's last look at them.
    XdgEnvironment(const XdgSetting& setting, const fs::path& home, const fs::path& outside) {
        for (std::size_t i = 0; i < xdgVariables.size(); ++i) {
            overrides_.push_back(
                std::make_unique<EnvironmentOverride>(xdgVariables[i], setting.value(home, outside, xdgFolders[i])));
        }
    }

private:
    // Held through pointers so that an override stays where it was made while the vector grows.
    // Each one covers a different variable, so the order in which they are destroyed does not
    // matter.
    std::vector<std::unique_ptr<EnvironmentOverride>> overrides_;
};

// The result is relative; callers join it to the home folder, or hand it to ScratchHome, which
// does so.
fs::path placed(const Place& place, const XdgSetting& setting) { return setting.counts ? place.withXdg : place.usual; }

const CatalogueFolder& catalogueFolder(const std::string& id) {
    for (const CatalogueFolder& folder : catalogueFolders) {
        // Compares the text and not the pointers, because one side is a std::string.
        if (folder.id == id) return folder;
    }
    // A mistyped id ends the test with that id as the message, instead of preparing some other
    // folder.
    throw std::out_of_range(id);
}

// Each place is checked twice: once through PlatformFolders::location and once through whoever
// uses the path. A user that builds its path by itself therefore fails even when the translation
// is right.
TEST(PlatformFoldersTest, EveryUserPlacesItsFoldersWhereThisSystemKeepsThem) {
    for (const XdgSetting& setting : xdgSettings) {
        ScratchHome home;
        ScratchHome outside;
        const XdgEnvironment environment(setting, home.root(), outside.root());
        const SafetyPolicy policy(home.root());
        const auto expectPlaced = [&](const Place& place, const fs::path& actual, const std::string& what) {
            EXPECT_EQ(PlatformFolders::location(home.root(), place.named).native(),
                      (home.root() / placed(place, setting)).native())
                << place.named << ", XDG variables " << setting.what;
            EXPECT_EQ(actual.native(), (home.root() / placed(place, setting)).native())
                << what << ", XDG variables " << setting.what;
        };

        // Stops the test here when the lengths differ, since the loop below indexes both lists
        // with one counter.
        ASSERT_EQ(policy.protectedLocations().size(), std::size(protectedPlaces));
        for (std::size_t i = 0; i < std::size(protectedPlaces); ++i) {
            EXPECT_EQ(policy.protectedLocations()[i].name, protectedPlaces[i].name);
            expectPlaced(protectedPlaces[i].place, policy.protectedLocations()[i].url, protectedPlaces[i].name);
        }
        // at() throws on an empty list, so a policy without child patterns fails the test instead
        // of being read out of bounds.
        expectPlaced(playwrightRoot, policy.protectedChildPatterns().at(0).parent, "protected child pattern");
        expectPlaced(playwrightRoot, DeveloperChildRule::playwright.root(home.root()), "Playwright root");
        for (const OtherPlace& other : otherPlaces) {
            expectPlaced(other.place, other.user ? other.user(home.root()) : home.path(other.place.named), other.what);
        }
        for (const CatalogueFolder& folder : catalogueFolders) {
            // This checks the path helper of the scratch home, which has to translate named paths
            // just as the program does. The locations of the rows themselves are checked by the
            // scan test below.
            expectPlaced(folder.place, home.path(folder.place.named), folder.id);
        }
    }
}

// Fills each catalogue folder where this system keeps it so that every row
// appears, and each protected location so that its "Never clean" row does.
void fillCatalogue(const ScratchHome& home, const XdgSetting& setting) {
    const auto at = [&](const Place& place) { return placed(place, setting); };
    for (const CatalogueFolder& folder : catalogueFolders) {
        // An empty rowEntry adds nothing but a separator, so the file lands directly in the
        // folder, as in ".cache/pip/data.bin"; npm's lands in ".npm/_cacache/data.bin".
        home.makeFile(at(folder.place) / folder.rowEntry / "data.bin", 10'000);
    }
    // Some of these exist by now, such as ".config/Adobe", which came with the files for the
    // Premiere rows.
    for (const ProtectedPlace& place : protectedPlaces) home.makeFolder(at(place.place));
    // Gives the protected "mcp-*" pattern a folder to match.
    home.makeFolder(at(playwrightRoot) / "mcp-chrome");
    // The marker Playwright leaves in a browser's folder once the installation has finished.
    home.makeFile(at(playwrightRoot) / "chromium-1140/INSTALLATION_COMPLETE");

    // An empty manifest is enough here, because the test finds the npx row by the name of its
    // folder and not by that of a package.
    home.writeText(at(catalogueFolder("npx-package:0123456789abcdef").place) / "0123456789abcdef/package.json", "{}");

    // The Homebrew row counts files older than 30 days, the updater row
    // folders that old.
    const Date old = std::chrono::system_clock::now() - 45 * 24h;
    // 45 days leaves a margin of 15 beyond the 30 that the row asks for.
    setModificationTime(home.root() / at(catalogueFolder("homebrew-cache").place) / "data.bin", old);
    // Has to come after everything written into this folder: creating data.bin in it sets the
    // folder's own modification time to now, and the row would then be too young to appear.
    setModificationTime(home.root() / at(catalogueFolder("updater:Some-updater").place) / "Some-updater", old);
}

TEST(PlatformFoldersTest, AScanFindsEveryRowWhereThisSystemKeepsItAndCleansOnlyOutsideProtectedLocations) {
    for (const XdgSetting& setting : xdgSettings) {
        ScratchHome home;
        ScratchHome outside;
        const XdgEnvironment environment(setting, home.root(), outside.root());
        // npm and pnpm fall back to their usual folders; pip reports a size.
        installFailingStandInTools(home);
        // The script ignores its arguments, so every call to python3 gets this same answer.
        installStandInTool(home, "python3", "echo 'Package index page cache size: 10 kB'\n");
        fillCatalogue(home, setting);

        // Scanner and policy both work under the variables set above. If those changed in between,
        // a row could lie where the policy does not expect it.
        const ScanSnapshot snapshot = makeTestScanner(home).scan();
        const SafetyPolicy policy(home.root());
        for (const CatalogueFolder& folder : catalogueFolders) {
            const CleanupCandidate* row = findRow(snapshot.candidates, folder.id);
            // Ends the test when the row is missing, because the lines below dereference it.
            ASSERT_NE(row, nullptr) << folder.id << ", XDG variables " << setting.what;
            const fs::path expected = home.root() / placed(folder.place, setting) / folder.rowEntry;
            // Both sides are compared in the form literalPath gives, since joining an empty
            // rowEntry leaves a separator at the end of `expected`.
            EXPECT_EQ(row->location, literalPath(expected)) << folder.id << ", XDG variables " << setting.what;
            // Every row that may be cleaned passes the allow-list where it now lies.
            if (row->safety == SafetyLevel::safe) {
                // std::nullopt means that the policy has no objection. Rows of other safety levels
                // are not put to it here.
                EXPECT_EQ(policy.validate(*row), std::nullopt) << folder.id << ", XDG variables " << setting.what;
            }
        }
        for (const char* id : {"adobe-review-premiere-media-cache", "adobe-review-premiere-media-files"}) {
            // The loop above has already shown that both rows exist, so the pointer is not null.
            // They are blocked wherever the variables point, because the cache and the protected
            // Adobe folder move together: ".config/Adobe/Common/Media Cache" is still inside
            // ".config/Adobe".
            EXPECT_EQ(findRow(snapshot.candidates, id)->blockedReason,
                      "Size not measured—Adobe application data is protected")
                << id << ", XDG variables " << setting.what;
        }
        for (const ProtectedPlace& place : protectedPlaces) {
            const std::string folder = (home.root() / placed(place.place, setting)).native();
            // The id of a protected row is built from the full translated path, so finding the row
            // also proves its place.
            const CleanupCandidate* row = findRow(snapshot.candidates, "protected:" + folder);
            ASSERT_NE(row, nullptr) << place.name << ", XDG variables " << setting.what;
            EXPECT_EQ(row->name, place.name);
        }
        const std::string parent = (home.root() / placed(playwrightRoot, setting)).native();
        // The row stands for the pattern and not for the folder that matched it: its id ends in a
        // literal "mcp-*", although the folder on disk is "mcp-chrome".
        EXPECT_NE(findRow(snapshot.candidates, "protected:" + parent + "/mcp-*"), nullptr)
            << "XDG variables " << setting.what;
    }
}

// A cache folder meets a protected location (lies in it, or holds it) exactly
// when the paths as the code names them do, wherever the XDG variables point.
TEST(PlatformFoldersTest, CacheFoldersMeetProtectedLocationsOnlyWhereTheirNamedPathsDo) {
    // Translation can bring together paths that are far apart by name: "Library/Caches/Codex"
    // lands in ".cache", right beside the protected ".cache/codex-runtimes". The test proves that
    // such neighbours still do not contain each other. It creates no files in these folders; only
    // the paths matter.
    for (const XdgSetting& setting : xdgSettings) {
        ScratchHome home;
        ScratchHome outside;
        const XdgEnvironment environment(setting, home.root(), outside.root());
        for (const CatalogueFolder& folder : catalogueFolders) {
            // The updater pass only lists the cache folder's names; it cleans nothing there.
            if (std::string(folder.id).starts_with("updater:")) continue;
            // The paths with the "Named" suffix are joined to the home folder untranslated and
            // serve as the reference for the translated pair.
            const std::string cacheNamed = literalPath(home.root() / folder.place.named / folder.rowEntry);
            const std::string cache =
                literalPath(PlatformFolders::location(home.root(), folder.place.named) / folder.rowEntry);
            for (const ProtectedPlace& place : protectedPlaces) {
                const std::string protectedNamed = literalPath(home.root() / place.place.named);
                const std::string location = literalPath(PlatformFolders::location(home.root(), place.place.named));
                // Compares two answers instead of expecting a fixed one, so a pair that overlaps
                // by name must go on overlapping. Losing an overlap would lift a protection, and
                // gaining one would block a cache that may be cleaned.
                EXPECT_EQ(isPathInside(cache, location), isPathInside(cacheNamed, protectedNamed))
                    << folder.id << " in " << place.name << ", XDG variables " << setting.what;
                // The opposite direction matters as much: a cache folder that holds a protected
                // location would take it along when cleaned.
                EXPECT_EQ(isPathInside(location, cache), isPathInside(protectedNamed, cacheNamed))
                    << place.name << " in " << folder.id << ", XDG variables " << setting.what;
            }
        }
    }
}

TEST(PlatformFoldersTest, ReadsOnlyTheLeadingLibraryFolderAndKeepsTheRestAsWritten) {
    const ScratchHome home;
    // Only these two variables are cleared because no case below names a folder governed by the
    // other two.
    const EnvironmentOverride cache("XDG_CACHE_HOME", std::nullopt);
    const EnvironmentOverride data("XDG_DATA_HOME", std::nullopt);
    struct Case {
        const char* named;
        const char* placed;
    };
    // The folder name has to follow "Library/" directly and in this exact case, so
    // "Library//Caches" and "library/Caches/pip" stay as they are. A folder without a rule of its
    // own, such as "Some Tool", goes to the data folder. In the remainder, dots and a closing
    // separator survive, but the doubled separator right after the translated folder becomes one.
    // "Library/Caches/pip/../../Documents" keeps its dots and is not resolved first.
    const Case cases[] = {
        {"Library/Caches", ".cache"},
        {"Library/Caches/", ".cache/"},
        {"Library/Caches/./pip/", ".cache/./pip/"},
        {"Library/Caches//pip", ".cache/pip"},
        {"Library/Caches/pip/../../Documents", ".cache/pip/../../Documents"},
        {"Library/Some Tool/data", ".local/share/Some Tool/data"},
        {"Library", "Library"},
        {"Library/", "Library/"},
        {"Library//Caches", "Library//Caches"},
        {"Library/../Documents", "Library/../Documents"},
        {"Library/LaunchAgents", "Library/LaunchAgents"},
        {"library/Caches/pip", "library/Caches/pip"},
        {"LibraryX/Caches", "LibraryX/Caches"},
        {"Documents/Library/Caches", "Documents/Library/Caches"},
    };
    for (const Case& c : cases) {
        // Compares the raw text, because two fs::path objects are equal when their components are:
        // ".cache//pip" would pass for ".cache/pip".
        EXPECT_EQ(PlatformFolders::location(home.root(), c.named).native(), (home.root() / c.placed).native())
            << c.named;
    }
}

}  // namespace
}  // namespace dustlark
