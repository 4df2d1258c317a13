// The application's version and optional release label, read once from the
// main bundle's Info dictionary, and the window title built from them.
#pragma once

#include "app/model/bundle/application_bundle.h"

#include <QString>

#include <optional>

namespace dustlark::AppRelease {

// The two values as read from one bundle.
struct Values {
    // "CFBundleShortVersionString" when it is a text, else "Development".
    QString version;
    // "DustlarkReleaseLabel" when it is a text, else nothing.
    std::optional<QString> label;

    // "Dustlark v" + version, then " (" + label + ")" when the label is
    // present and not empty.
    QString displayTitle() const;
};

// Reads the values from the bundle's Info dictionary.
Values read(const ApplicationBundle& bundle);

// The main bundle's values, read on first use (once per process, from any
// thread) and never changed afterwards.
QString version();
std::optional<QString> label();
// Built afresh on every call from the two stored values.
QString displayTitle();

}  // namespace dustlark::AppRelease
