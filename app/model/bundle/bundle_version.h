// The version texts of the application bundle's Info dictionary, as the
// diagnostic report and the feedback submission show them. Read afresh on
// every call (unlike the window title's version, which is read once).
#pragma once

#include "app/model/bundle/application_bundle.h"

#include <QString>

namespace dustlark {

struct BundleVersion {
    // "CFBundleShortVersionString" when it is a text, else "Development".
    QString shortVersion;
    // "CFBundleVersion" when it is a text, else "Local".
    QString build;

    static BundleVersion read(const ApplicationBundle& bundle = ApplicationBundle::main());

    // The short version, " (", the build and ")": "1.4 (27)".
    QString displayText() const;
};

}  // namespace dustlark
