// The release values and window title read from a bundle's Info dictionary.
#include "app/model/bundle/app_release.h"

#include "tests/app/support/scratch_bundle.h"
#include "tests/support/scratch_home.h"

#include <QTest>

using namespace dustlark;
using dustlark::testing::ScratchHome;

// Checks how a bundle's Info dictionary becomes a version, an optional label and a window title.
// The table-driven test builds one scratch bundle per row and hands it to AppRelease::read, which
// works on the bundle it is given and so leaves the process-wide values alone. A second test reads
// the built bundle and compares it with the values the build compiled in. The last one goes
// through the static accessors, which keep what their first use found, so a new test that calls
// them earlier in this process would break it.
class AppReleaseTest : public QObject {
    Q_OBJECT

private slots:
    // Entries are raw XML spliced into the property list. The title is "Dustlark v" plus the
    // version, followed by the label in brackets only when there is a label that is a non-empty
    // text.
    void titleFollowsTheInfoDictionary_data() {
        QTest::addColumn<QString>("entries");  // "-" writes no Info.plist at all
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("title");

        const QString version = "<key>CFBundleShortVersionString</key><string>1.4</string>";
        QTest::newRow("version, no label") << version << "1.4"
                                           << "Dustlark v1.4";
        QTest::newRow("version and label") << version + "<key>DustlarkReleaseLabel</key><string>Beta 2</string>"
                                           << "1.4"
                                           << "Dustlark v1.4 (Beta 2)";
        // An empty label counts as none; otherwise the title would end in "()".
        QTest::newRow("empty label") << version + "<key>DustlarkReleaseLabel</key><string></string>"
                                     << "1.4"
                                     << "Dustlark v1.4";
        QTest::newRow("label stored as a number") << version + "<key>DustlarkReleaseLabel</key><integer>2</integer>"
                                                  << "1.4"
                                                  << "Dustlark v1.4";
        QTest::newRow("label stored as a dictionary")
            << version + "<key>DustlarkReleaseLabel</key><dict><key>a</key><string>b</string></dict>"
            << "1.4"
            << "Dustlark v1.4";
        // Entities are decoded once and not escaped again: "R&amp;D &lt;3&gt;" in the file must
        // show as "R&D <3>" in the title.
        QTest::newRow("escaped characters") << "<key>CFBundleShortVersionString</key><string>2.0 &amp; up</string>"
                                               "<key>DustlarkReleaseLabel</key><string>R&amp;D &lt;3&gt;</string>"
                                            << "2.0 & up"
                                            << "Dustlark v2.0 & up (R&D <3>)";
        QTest::newRow("no version") << "<key>DustlarkReleaseLabel</key><string>Beta 2</string>"
                                    << "Development"
                                    << "Dustlark vDevelopment (Beta 2)";
        // A number is not converted to text, so 1.4 stored as a real gives the same fallback as a
        // missing version.
        QTest::newRow("version stored as a number") << "<key>CFBundleShortVersionString</key><real>1.4</real>"
                                                    << "Development"
                                                    << "Dustlark vDevelopment";
        QTest::newRow("no Info.plist") << "-"
                                       << "Development"
                                       << "Dustlark vDevelopment";
        // The label's string is never closed, so the whole dictionary is lost, including the
        // well-formed version before it: the result is "Development", not "1.4".
        QTest::newRow("Info.plist that does not parse") << version + "<key>DustlarkReleaseLabel</key><string>Beta"
                                                        << "Development"
                                                        << "Dustlark vDevelopment";
    }

    void titleFollowsTheInfoDictionary() {
        QFETCH(QString, entries);
        QFETCH(QString, version);
        QFETCH(QString, title);
        ScratchHome home;
        const auto bundle = home.makeFolder("Applications/Dustlark.app");
        if (entries != "-") testing::writeInfoPlist(bundle, entries.toStdString());

        const AppRelease::Values values = AppRelease::read(ApplicationBundle(bundle));
        QCOMPARE(values.version, version);
        QCOMPARE(values.displayTitle(), title);
    }

    void builtBundleCarriesTheProjectVersion() {
        const ApplicationBundle bundle(testing::builtBundle());
        const AppRelease::Values values = AppRelease::read(bundle);
        QCOMPARE(values.version, QStringLiteral(DUSTLARK_PROJECT_VERSION));
        const QString label = QStringLiteral(DUSTLARK_RELEASE_LABEL);
        // A build without a label must read back as no value, not as an empty text.
        QCOMPARE(values.label, label.isEmpty() ? std::nullopt : std::optional<QString>(label));
        QVERIFY(bundle.infoText("CFBundleVersion").has_value());
        QVERIFY(bundle.infoText("DustlarkFeedbackEndpoint").has_value());
    }

    // The only test here that reads the process-wide values.
    void mainBundleValuesAreReadOnce() {
        ScratchHome home;
        const auto bundle = home.makeFolder("Applications/Dustlark.app");
        testing::writeInfoPlist(bundle,
                                "<key>CFBundleShortVersionString</key><string>2.0</string>"
                                "<key>DustlarkReleaseLabel</key><string>Nightly</string>");
        // Has to come before the first static accessor call, because that call fixes the values
        // for the rest of the process.
        ApplicationBundle::setMainLocationForTesting(bundle);

        QCOMPARE(AppRelease::displayTitle(), QStringLiteral("Dustlark v2.0 (Nightly)"));
        // A fresh read would now give "3.0" and no label, so the unchanged answers below show that
        // the file is not read again.
        testing::writeInfoPlist(bundle, "<key>CFBundleShortVersionString</key><string>3.0</string>");
        QCOMPARE(AppRelease::version(), QStringLiteral("2.0"));
        QCOMPARE(AppRelease::label(), std::optional<QString>("Nightly"));
        QCOMPARE(AppRelease::displayTitle(), QStringLiteral("Dustlark v2.0 (Nightly)"));
        ApplicationBundle::setMainLocationForTesting(std::nullopt);
    }
};

// Only texts and files are involved, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(AppReleaseTest)
#include "app_release_test.moc"
