// Finding the main bundle from the running executable, reading property
// lists, and the agent's property list that the build puts in the bundle.
#include "app/model/bundle/application_bundle.h"

#include "app/model/registration/agent_property_list.h"
#include "app/model/registration/agent_service_manager.h"
#include "tests/app/support/scratch_bundle.h"
#include "tests/support/scratch_home.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <string_view>

using namespace dustlark;
using dustlark::testing::ScratchHome;
namespace fs = std::filesystem;

namespace {

// Run as a copy of this program, prints what the copy takes for its main
// bundle: its folder, then its short version string or "-".
constexpr std::string_view printMainBundle = "--print-main-bundle";

// Puts this program at another path, so that running it there makes that path the executable's
// place. A hard link saves copying the binary; where linking fails, for instance across file
// systems, the file is copied instead.
void copyThisProgram(const fs::path& destination) {
    fs::create_directories(destination.parent_path());
    std::error_code error;
    // The error code keeps a failed link from throwing. The copy below has none, so its failure
    // does throw.
    fs::create_hard_link(QCoreApplication::applicationFilePath().toStdString(), destination, error);
    if (error) fs::copy_file(QCoreApplication::applicationFilePath().toStdString(), destination);
}

// Returns the message AgentPropertyList::read fails with, or an empty text when the list is
// accepted. Exceptions other than ServiceManagerError pass through to the caller.
QString agentListError(const std::string& entries) {
    ScratchHome home;
    const fs::path bundle = home.makeFolder("Applications/Dustlark.app");
    const fs::path file = bundle / "list.plist";
    testing::writeInfoPlist(bundle, entries);
    // The helper writes to Contents/Info.plist, so the file is moved to the name that the expected
    // messages quote.
    fs::rename(bundle / "Contents/Info.plist", file);
    try {
        AgentPropertyList::read(file);
    } catch (const ServiceManagerError& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

}  // namespace

class ApplicationBundleTest : public QObject {
    Q_OBJECT

private slots:
    // The bundle is the folder above Contents/MacOS only if both folder names match. Otherwise the
    // executable's own folder is taken and no version is found: "bin/Dustlark" gives "bin" and
    // "-".
    void mainBundleComesFromTheExecutablesPlace_data() {
        QTest::addColumn<QString>("executable");  // below the scratch home
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("version");

        QTest::newRow("in Contents/MacOS") << "Applications/Dustlark.app/Contents/MacOS/Dustlark"
                                           << "Applications/Dustlark.app"
                                           << "7.1";
        QTest::newRow("in another Contents folder") << "Applications/Dustlark.app/Contents/Helpers/Dustlark"
                                                    << "Applications/Dustlark.app/Contents/Helpers"
                                                    << "-";
        QTest::newRow("MacOS outside Contents") << "Applications/Dustlark.app/Other/MacOS/Dustlark"
                                                << "Applications/Dustlark.app/Other/MacOS"
                                                << "-";
        QTest::newRow("plain folder") << "bin/Dustlark"
                                      << "bin"
                                      << "-";
    }

    void mainBundleComesFromTheExecutablesPlace() {
        QFETCH(QString, executable);
        QFETCH(QString, bundle);
        QFETCH(QString, version);
        ScratchHome home;
        // Every folder on the way holds an Info.plist; only a real bundle's counts.
        for (const auto* folder : {"Applications/Dustlark.app", "Applications/Dustlark.app/Contents/Helpers",
                                   "Applications/Dustlark.app/Other/MacOS", "bin"}) {
            // Written for every row, so a "-" means that an existing property list was ignored,
            // not that there was none to find.
            testing::writeInfoPlist(home.path(folder), "<key>CFBundleShortVersionString</key><string>7.1</string>");
        }
        const fs::path program = home.path(executable.toStdString());
        copyThisProgram(program);

        QProcess process;
        // The main bundle depends on where the running executable lies, which this process cannot
        // change for itself, so the copy is run as a child and asked.
        process.start(QString::fromStdString(program.string()), {QString::fromUtf8(printMainBundle)});
        // Also false when the child could not be started at all.
        QVERIFY(process.waitForFinished(60'000));
        QCOMPARE(process.exitCode(), 0);
        // The child prints two lines, so the split gives a third, empty part. Using value() below
        // turns missing lines into empty texts, and short output fails a comparison instead of
        // reading out of range.
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.value(0), QString::fromStdString(home.path(bundle.toStdString()).string()));
        QCOMPARE(lines.value(1), version);
    }

    void testsCanPointTheMainBundleElsewhere() {
        ScratchHome home;
        const fs::path bundle = home.makeFolder("Applications/Dustlark.app");
        ApplicationBundle::setMainLocationForTesting(bundle);
        QCOMPARE(ApplicationBundle::main().location(), bundle);
        // Without an override the location again follows the executable. This program lies outside
        // any Contents/MacOS, so its own folder is the location and the dictionary is empty.
        ApplicationBundle::setMainLocationForTesting(std::nullopt);
        QCOMPARE(QString::fromStdString(ApplicationBundle::main().location().string()),
                 QCoreApplication::applicationDirPath());
        QVERIFY(ApplicationBundle::main().infoDictionary().isEmpty());
    }

    // infoText hands back strings exactly as stored, inner tab and outer spaces included, and
    // gives no value for other types instead of converting them.
    void onlyTextsCountAsInfoTexts() {
        ScratchHome home;
        const fs::path bundle = home.makeFolder("Applications/Dustlark.app");
        testing::writeInfoPlist(bundle,
                                "<key>text</key><string>  spaced\ttext  </string>"
                                "<key>number</key><integer>3</integer>"
                                "<key>flag</key><true/>"
                                "<key>list</key><array><string>a</string></array>"
                                "<key>table</key><dict><key>text</key><string>inner</string></dict>"
                                "<key>when</key><date>2025-03-02T10:00:04Z</date>"
                                "<key>bytes</key><data>AAEC</data>");
        const ApplicationBundle reader(bundle);
        QCOMPARE(reader.infoText("text"), std::optional<QString>("  spaced\ttext  "));
        for (const char* key : {"number", "flag", "list", "table", "when", "bytes", "missing"}) {
            QVERIFY2(!reader.infoText(key).has_value(), key);
        }
        // The nested "text" is reached only through its table and does not mix with the top-level
        // key of the same name.
        QCOMPARE(reader.infoDictionary().value("table").toMap().value("text").toString(), QStringLiteral("inner"));
    }

    // Reads the list the build produced, not a scratch one. The interval is in seconds, so 3600 is
    // one hour, and the program path is relative to the bundle.
    void builtAgentListStartsTheAgentHourly() {
        const AgentPropertyList list = AgentPropertyList::read(
            testing::builtBundle() / "Contents/Library/LaunchAgents/com.orvel.dustlark.maintenance.plist");
        QCOMPARE(list.label, std::string("com.orvel.dustlark.maintenance"));
        QCOMPARE(list.program, fs::path("Contents/Helpers/DustlarkAgent"));
        QCOMPARE(list.arguments, (std::vector<std::string>{"--apply", "--scheduled"}));
        QCOMPARE(list.startInterval, std::int64_t{3600});
        // Catches a list that names a helper the build did not put into the bundle.
        QVERIFY(fs::exists(testing::builtBundle() / list.program));
    }

    // Most rows join four valid parts with one left out or spoiled, so the expected problem can
    // only come from that part.
    void agentListsLackingAValueAreRefused_data() {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("problem");

        const QString label = "<key>Label</key><string>com.orvel.dustlark.maintenance</string>";
        const QString program = "<key>BundleProgram</key><string>Contents/Helpers/DustlarkAgent</string>";
        const QString words =
            "<key>ProgramArguments</key><array><string>DustlarkAgent</string>"
            "<string>--apply</string><string>--scheduled</string></array>";
        const QString interval = "<key>StartInterval</key><integer>3600</integer>";

        QTest::newRow("no label") << program + words + interval << "has no valid Label";
        QTest::newRow("label naming a path")
            << "<key>Label</key><string>../evil</string>" + program + words + interval << "has no valid Label";
        QTest::newRow("absolute program")
            << label + "<key>BundleProgram</key><string>/bin/sh</string>" + words + interval
            << "has no valid BundleProgram";
        // Starting with "Contents" is not enough: the first ".." returns to the bundle's root and
        // the second leaves it, so the path means "../x".
        QTest::newRow("program leaving the bundle")
            << label + "<key>BundleProgram</key><string>Contents/../../x</string>" + words + interval
            << "has no valid BundleProgram";
        QTest::newRow("no arguments") << label + program + interval << "has no ProgramArguments";
        // One element of the wrong type refuses the whole list; it is not skipped or turned into
        // "1".
        QTest::newRow("an argument that is a number")
            << label + program +
                   "<key>ProgramArguments</key><array><string>DustlarkAgent</string><integer>1</integer></array>" +
                   interval
            << "has ProgramArguments that are not all texts";
        QTest::newRow("no interval") << label + program + words << "has no valid StartInterval";
        // Zero is a proper integer but no usable interval, so it is refused like a missing one.
        QTest::newRow("zero interval") << label + program + words + "<key>StartInterval</key><integer>0</integer>"
                                       << "has no valid StartInterval";
        QTest::newRow("interval as text") << label + program + words + "<key>StartInterval</key><string>60</string>"
                                          << "has no valid StartInterval";
        // The file breaks off inside a string, so reading fails before any key is looked at and
        // the valid label does not help.
        QTest::newRow("broken XML") << label + "<key>BundleProgram</key><string>"
                                    << "cannot be read";
    }

    void agentListsLackingAValueAreRefused() {
        QFETCH(QString, entries);
        QFETCH(QString, problem);
        // Compares the full message. It quotes just the file's name, so the changing scratch path
        // does not matter, and an accepted list fails here because its error text is empty.
        QCOMPARE(agentListError(entries.toStdString()),
                 "The bundled maintenance service plist list.plist " + problem + ". Install the complete app bundle.");
    }
};

// Written out instead of using a QTest main macro, because a copy started by the test above must
// answer and exit without running the tests.
int main(int argc, char** argv) {
    if (argc == 2 && argv[1] == printMainBundle) {
        // No QCoreApplication exists yet at this point, so ApplicationBundle::main() must be able
        // to find the executable without one.
        const ApplicationBundle bundle = ApplicationBundle::main();
        // The temporaries behind both pointers live until the end of this statement, so printf may
        // read them, but the pointers must not be kept.
        std::printf("%s\n%s\n", bundle.location().c_str(),
                    bundle.infoText("CFBundleShortVersionString").value_or("-").toUtf8().constData());
        return 0;
    }
    QCoreApplication application(argc, argv);
    ApplicationBundleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_bundle_test.moc"
