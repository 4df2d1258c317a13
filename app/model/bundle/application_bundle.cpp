/*
 * Works out which folder is the application's bundle and reads the Info dictionary inside it.
 * main() prefers the location set for tests, which is shared by all threads behind a mutex, and
 * otherwise derives the bundle from the executable's path again on each call.
 */
#include "app/model/bundle/application_bundle.h"

#include "app/model/bundle/property_list.h"

#include <mutex>
#include <system_error>

namespace dustlark {

namespace fs = std::filesystem;

namespace {

std::mutex testLocationMutex;
std::optional<fs::path> testLocation;

ApplicationBundle bundleOfRunningProgram() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Without a readable link the working directory stands for the bundle, with no Info
    // dictionary.
    if (error || executable.empty()) return ApplicationBundle(fs::current_path(error), false);
    const fs::path folder = executable.parent_path();
    const fs::path contents = folder.parent_path();
    // For example, /opt/Dustlark.app/Contents/MacOS/Dustlark gives /opt/Dustlark.app.
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" && contents.has_parent_path() &&
        contents.parent_path() != contents) {
        return ApplicationBundle(contents.parent_path(), true);
    }
    return ApplicationBundle(folder, false);
}

}  // namespace

ApplicationBundle::ApplicationBundle(fs::path location, bool hasInfo)
    : location_(std::move(location)), hasInfo_(hasInfo) {}

ApplicationBundle ApplicationBundle::main() {
    {
        // Held only while the test location is copied, and released before the running program is
        // looked up.
        std::lock_guard lock(testLocationMutex);
        if (testLocation) return ApplicationBundle(*testLocation, true);
    }
    return bundleOfRunningProgram();
}

void ApplicationBundle::setMainLocationForTesting(std::optional<fs::path> location) {
    std::lock_guard lock(testLocationMutex);
    testLocation = std::move(location);
}

QVariantMap ApplicationBundle::infoDictionary() const {
    if (!hasInfo_) return {};
    return PropertyList::readDictionary(QString::fromStdString(path("Contents/Info.plist").string()));
}

std::optional<QString> ApplicationBundle::infoText(const QString& key) const {
    return PropertyList::text(infoDictionary(), key);
}

}  // namespace dustlark
