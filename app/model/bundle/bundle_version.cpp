/*
 * Reads a bundle's short version and build, each with its own fallback, so a program with an empty
 * Info dictionary shows "Development (Local)".
 */
#include "app/model/bundle/bundle_version.h"

#include "app/model/bundle/property_list.h"

namespace dustlark {

BundleVersion BundleVersion::read(const ApplicationBundle& bundle) {
    const QVariantMap info = bundle.infoDictionary();
    return BundleVersion{
        PropertyList::text(info, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("Development")),
        PropertyList::text(info, QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("Local")),
    };
}

QString BundleVersion::displayText() const { return shortVersion + QStringLiteral(" (") + build + QStringLiteral(")"); }

}  // namespace dustlark
