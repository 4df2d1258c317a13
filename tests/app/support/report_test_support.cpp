#include "tests/app/support/report_test_support.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include "app/model/application_bundle.h"

namespace dustlark::testing {

TestBundle::TestBundle(const std::vector<std::pair<QString, QString>>& entries) {
    QString info = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n");
    for (const auto& [key, value] : entries) {
        info += QStringLiteral("\t<key>") + key.toHtmlEscaped() + QStringLiteral("</key>\n\t") + value +
                QStringLiteral("\n");
    }
    info += QStringLiteral("</dict>\n</plist>\n");

    const QString bundle = folder_.filePath(QStringLiteral("Dustlark.app"));
    if (!QDir().mkpath(bundle + QStringLiteral("/Contents"))) throw std::runtime_error("cannot make a test bundle");
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::WriteOnly) || file.write(info.toUtf8()) < 0) {
        throw std::runtime_error("cannot write the test bundle's Info.plist");
    }
    file.close();
    ApplicationBundle::setMainLocationForTesting(std::filesystem::path(bundle.toStdString()));
}

TestBundle::~TestBundle() { ApplicationBundle::setMainLocationForTesting(std::nullopt); }

QString TestBundle::string(const QString& text) {
    return QStringLiteral("<string>") + text.toHtmlEscaped() + QStringLiteral("</string>");
}

}  // namespace dustlark::testing

namespace dustlark {

char* toString(const FeedbackSubmissionState& state) {
    static const char* const names[] = {"idle", "submitting", "sent", "failed"};
    QByteArray text = names[static_cast<int>(state.kind())];
    if (state.kind() == FeedbackSubmissionState::Kind::failed) text += "(" + state.message().toUtf8() + ")";
    return qstrdup(text.constData());
}

}  // namespace dustlark
