/*
 * Writes a temporary application bundle from key and value pairs, makes it the main bundle until
 * its object dies, and words feedback states for Qt Test.
 */
#include "tests/app/support/report_test_support.h"

#include "app/model/bundle/application_bundle.h"
#include "tests/app/support/scratch_bundle.h"

#include <stdexcept>

namespace dustlark::testing {

TestBundle::TestBundle(const std::vector<std::pair<QString, QString>>& entries) {
    if (!folder_.isValid()) throw std::runtime_error("cannot make a folder for a test bundle");
    QString elements;
    for (const auto& [key, value] : entries) {
        // Only the key is escaped here. The value goes in as finished XML, so plain text such as
        // "a&b" has to come through string() first.
        elements += QStringLiteral("<key>") + key.toHtmlEscaped() + QStringLiteral("</key>") + value;
    }
    const std::filesystem::path bundle = std::filesystem::path(folder_.path().toStdString()) / "Dustlark.app";
    writeInfoPlist(bundle, elements.toStdString());
    ApplicationBundle::setMainLocationForTesting(bundle);
}

// A destructor's body runs before its members are destroyed, so the location is reset before
// folder_ deletes the directory.
TestBundle::~TestBundle() { ApplicationBundle::setMainLocationForTesting(std::nullopt); }

QString TestBundle::string(const QString& text) {
    return QStringLiteral("<string>") + text.toHtmlEscaped() + QStringLiteral("</string>");
}

}  // namespace dustlark::testing

namespace dustlark {

char* toString(const FeedbackSubmissionState& state) {
    // Indexed by the number of the kind, so the order must follow the enumerators of Kind.
    static const char* const names[] = {"idle", "submitting", "sent", "failed"};
    QByteArray text = names[static_cast<int>(state.kind())];
    if (state.kind() == FeedbackSubmissionState::Kind::failed) text += "(" + state.message().toUtf8() + ")";
    // Qt Test releases the result with delete[], which is what memory from qstrdup() needs.
    return qstrdup(text.constData());
}

}  // namespace dustlark
