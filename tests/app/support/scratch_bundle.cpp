#include "tests/app/support/scratch_bundle.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace dustlark::testing {

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& text, fs::perms permissions) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the permissions change.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(file, permissions);
}

// Mode 0755, so that the scripts can be executed directly.
constexpr auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

}  // namespace

fs::path builtBundle() { return fs::path(DUSTLARK_BUILT_BUNDLE); }

fs::path makeScratchBundle(const fs::path& location) {
    writeFile(location / "Contents/Helpers/DustlarkAgent", "#!/bin/sh\nexit 0\n", executable);
    const fs::path list = "Contents/Library/LaunchAgents/com.orvel.dustlark.maintenance.plist";
    fs::create_directories((location / list).parent_path());
    // Without overwrite_existing a second call for the same location would throw. A missing list
    // in the built bundle still does.
    fs::copy_file(builtBundle() / list, location / list, fs::copy_options::overwrite_existing);
    return location;
}

void writeInfoPlist(const fs::path& bundle, const std::string& entries) {
    writeFile(bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<dict>\n" +
                  entries + "\n</dict>\n</plist>\n",
              fs::perms::owner_read | fs::perms::owner_write);
}

fs::path installLaunchctlStandIn(const ScratchHome& home, int printStatus, int bootoutStatus) {
    const fs::path script = home.path("stand-ins/launchctl");
    // The echo comes before the case, so a call is logged whatever its first word is. "bootout x"
    // adds that line and exits with bootoutStatus; a word other than the two known ones is logged
    // as well and exits with 64. The single quotes keep a home path with spaces in one piece.
    writeFile(script,
              "#!/bin/sh\n"
              "echo \"$*\" >> '" +
                  home.path("stand-ins/launchctl-calls.txt").string() +
                  "'\n"
                  "case \"$1\" in\n"
                  "  print) exit " +
                  std::to_string(printStatus) +
                  " ;;\n"
                  "  bootout) exit " +
                  std::to_string(bootoutStatus) +
                  " ;;\n"
                  "esac\n"
                  "exit 64\n",
              executable);
    return script;
}

std::vector<std::string> launchctlCalls(const ScratchHome& home) {
    // The log exists only after a first call. Until then the stream fails to open and the result
    // is an empty list.
    std::ifstream stream(home.path("stand-ins/launchctl-calls.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace dustlark::testing
