// The application bundle on this system: a folder "<Name>.app" holding
// Contents/MacOS/<the application>, Contents/Helpers/DustlarkAgent,
// Contents/Library/LaunchAgents/<the agent's property list> and
// Contents/Info.plist (an XML property list written by the build).
//
// "The main bundle" is found from the running executable: when it sits in
// B/Contents/MacOS/, B is the bundle; otherwise the executable's own folder
// stands for it, with an empty Info dictionary (as for a program run
// straight from the build folder).
#pragma once

#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <optional>

namespace dustlark {

class ApplicationBundle {
public:
    // A bundle at `location`; with `hasInfo` false its Info dictionary is
    // empty whatever the folder holds.
    explicit ApplicationBundle(std::filesystem::path location, bool hasInfo = true);

    // The bundle of the running program, or the one that tests put in its place.
    static ApplicationBundle main();
    // Makes `main()` answer with the bundle at `location` (nothing restores
    // the running program's own). For tests.
    static void setMainLocationForTesting(std::optional<std::filesystem::path> location);

    // The bundle folder (for the running program, with links resolved).
    const std::filesystem::path& location() const { return location_; }
    // `relative` inside the bundle folder.
    std::filesystem::path path(const std::filesystem::path& relative) const { return location_ / relative; }

    // Contents/Info.plist read afresh; empty when there is none or it cannot
    // be read.
    QVariantMap infoDictionary() const;
    // The Info dictionary's value for `key` when that value is a text;
    // nothing for a missing key or a value of any other kind.
    std::optional<QString> infoText(const QString& key) const;

private:
    std::filesystem::path location_;
    bool hasInfo_;
};

}  // namespace dustlark
