/*
 * Supplies the window title and the values it is made of. The free functions share one cached
 * copy, so a later change to the Info dictionary shows only after a restart, while read() asks the
 * bundle on every call.
 */
#include "app/model/bundle/app_release.h"

#include "app/model/bundle/property_list.h"

namespace dustlark::AppRelease {

namespace {

const Values& mainValues() {
    // A function-local static is initialised once, safely across threads.
    static const Values values = read(ApplicationBundle::main());
    return values;
}

}  // namespace

QString Values::displayTitle() const {
    QString title = QStringLiteral("Dustlark v") + version;
    // Version 1.4 with the label Beta gives "Dustlark v1.4 (Beta)".
    if (label && !label->isEmpty()) title += QStringLiteral(" (") + *label + QStringLiteral(")");
    return title;
}

Values read(const ApplicationBundle& bundle) {
    const QVariantMap info = bundle.infoDictionary();
    return Values{
        PropertyList::text(info, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("Development")),
        PropertyList::text(info, QStringLiteral("DustlarkReleaseLabel"))};
}

QString version() { return mainValues().version; }

std::optional<QString> label() { return mainValues().label; }

QString displayTitle() { return mainValues().displayTitle(); }

}  // namespace dustlark::AppRelease
