// The unit folder and unit texts for systemd's user manager. The units are
// checked by the real `systemd-analyze --user verify`, which reads the
// ExecStart= line as systemd does and needs the program to exist there.
#include "app/model/registration/systemd_user_units.h"

#include "tests/support/scratch_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace dustlark;
using dustlark::testing::ScratchHome;
namespace fs = std::filesystem;

namespace {

// Makes the missing parent folders first, because an ofstream creates only the file itself. The
// temporary stream is closed at the end of its statement, so the text is on disk before the caller
// goes on.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// `systemd-analyze --user verify` on the files: its exit status and output.
std::pair<int, QString> verify(const ScratchHome& home, const QStringList& files) {
    const fs::path runtime = home.makeFolder("runtime");
    // The XDG base directory rules ask for a runtime folder that only its owner can enter.
    fs::permissions(runtime, fs::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.path(".config").string()));
    // Keeps the run off the session bus of whoever runs the tests, as the two variables above move
    // its runtime and config folders into the scratch home.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(environment);
    // Complaints on the error stream then reach readAll() below as well, so an empty output means
    // no message on either stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("systemd-analyze", QStringList{"--user", "verify"} + files);
    // Also false when the command could not be started. The text in the pair then shows up as
    // unexpected output in the caller's comparison.
    if (!process.waitForFinished(60'000)) return {-1, "did not finish"};
    return {process.exitCode(), QString::fromUtf8(process.readAll()).trimmed()};
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in `_data` fills a table, and the slot
// with the same name without that ending runs once for each row.
class SystemdUserUnitsTest : public QObject {
    Q_OBJECT

private slots:
    void unitFolderFollowsXdgOnlyInsideHome_data() {
        QTest::addColumn<QString>("configured");  // "-" leaves it unset; "~" stands for the home folder
        QTest::addColumn<QString>("folder");      // below the home folder

        QTest::newRow("unset") << "-"
                               << ".config/systemd/user";
        QTest::newRow("inside home") << "~/cfg"
                                     << "cfg/systemd/user";
        // Becomes /home/someone/a/../cfg/, which lies inside the home folder only after ".." is
        // resolved.
        QTest::newRow("inside home, not standardised") << "~/a/../cfg/"
                                                       << "cfg/systemd/user";
        QTest::newRow("relative") << "cfg"
                                  << ".config/systemd/user";
        QTest::newRow("empty") << ""
                               << ".config/systemd/user";
        QTest::newRow("outside home") << "/etc/xdg"
                                      << ".config/systemd/user";
        // Becomes /home/someone-other/cfg. It starts with the same characters as the home folder
        // but is no part of it, so comparing plain text prefixes would wrongly accept it.
        QTest::newRow("sibling sharing the home's name as prefix") << "~-other/cfg"
                                                                   << ".config/systemd/user";
    }

    void unitFolderFollowsXdgOnlyInsideHome() {
        QFETCH(QString, configured);
        QFETCH(QString, folder);
        const fs::path home = "/home/someone";
        EnvironmentVariables environment{{"HOME", home.string()}};
        if (configured != "-") {
            QString value = configured;
            value.replace("~", QString::fromStdString(home.string()));
            environment["XDG_CONFIG_HOME"] = value.toStdString();
        }
        // Paths compare element by element without resolving "..", so the row with "~/a/../cfg/"
        // passes only when the result is already normalised.
        QCOMPARE(SystemdUserUnits::unitsFolder(home, environment), home / folder.toStdString());
    }

    void systemdReadsTheProgramPathBack_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "Applications/Dustlark.app";
        QTest::newRow("blanks") << "Applications/My Dustlark.app";
        // All three mean something in an ExecStart= line: "%" starts a specifier, "$" a variable,
        // and a semicolon standing alone separates commands.
        QTest::newRow("percent, dollar and semicolon") << "Applications/100% $HOME;x.app";
        QTest::newRow("non-ASCII") << "Applications/Dustlärk ✓.app";
    }

    void systemdReadsTheProgramPathBack() {
        QFETCH(QString, folder);
        ScratchHome home;
        const fs::path program = home.path(folder.toStdString()) / "Contents/Helpers/DustlarkAgent";
        writeFile(program, "#!/bin/sh\nexit 0\n");
        // A file written by a stream has no execute permission, and systemd-analyze expects a
        // command it can execute.
        fs::permissions(program, fs::perms::owner_all);

        const std::optional<std::string> service = SystemdUserUnits::serviceText(program, {"--apply", "--scheduled"});
        QVERIFY(service.has_value());
        // A run that never ends would keep the timer from starting another.
        QVERIFY(service->find("\nTimeoutStartSec=2h\n") != std::string::npos);
        const fs::path units = home.path(".config/systemd/user");
        writeFile(units / "dustlark-test.service", *service);
        writeFile(units / "dustlark-test.timer", SystemdUserUnits::timerText("dustlark-test.service", 3600));

        const auto [status, output] = verify(home, {QString::fromStdString((units / "dustlark-test.service").string()),
                                                    QString::fromStdString((units / "dustlark-test.timer").string())});
        // The output is compared before the status, so a failure shows what systemd-analyze said
        // and not just a number.
        QCOMPARE(output, QString());
        QCOMPARE(status, 0);

        // A program that is not there is reported, so the path above was read whole.
        fs::remove(program);
        QVERIFY(verify(home, {QString::fromStdString((units / "dustlark-test.service").string())}).first != 0);
    }

    void programPathsSystemdRefusesGiveNoUnit_data() {
        // Bytes and not a QString, because the lone 0xff of the last row is not valid UTF-8 and
        // would be replaced on the way through a QString.
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("double quote") << QByteArray("/home/a/Dust\"lark.app");
        QTest::newRow("apostrophe") << QByteArray("/home/a/Dust'lark.app");
        QTest::newRow("backslash") << QByteArray("/home/a/Dust\\lark.app");
        QTest::newRow("line feed") << QByteArray("/home/a/Dust\nlark.app");
        QTest::newRow("tab") << QByteArray("/home/a/Dust\tlark.app");
        QTest::newRow("not UTF-8") << QByteArray("/home/a/Dust\xff.app");
    }

    void programPathsSystemdRefusesGiveNoUnit() {
        QFETCH(QByteArray, folder);
        const fs::path program = fs::path(folder.toStdString()) / "Contents/Helpers/DustlarkAgent";
        // The tests around this one get a unit with "--apply", so a missing unit here comes from
        // the path.
        QVERIFY(!SystemdUserUnits::serviceText(program, {"--apply"}).has_value());
    }

    // A quote, a backslash and a line feed are refused in the program path but escaped in an
    // argument.
    void argumentsAreQuotedForExecStart_data() {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QString>("written");
        QTest::newRow("option") << QByteArray("--apply") << "\"--apply\"";
        QTest::newRow("blank") << QByteArray("a b") << "\"a b\"";
        QTest::newRow("specifier") << QByteArray("50%n") << "\"50%%n\"";
        QTest::newRow("variable") << QByteArray("$HOME") << "\"$$HOME\"";
        QTest::newRow("quote and backslash") << QByteArray("say \"hi\"\\") << "\"say \\\"hi\\\"\\\\\"";
        // The line feed becomes the four characters \x0a. systemd reads two hex digits there, so
        // the following b stays a letter of its own.
        QTest::newRow("line feed") << QByteArray("a\nb") << "\"a\\x0ab\"";
    }

    void argumentsAreQuotedForExecStart() {
        QFETCH(QByteArray, argument);
        QFETCH(QString, written);
        const std::optional<std::string> service =
            SystemdUserUnits::serviceText("/opt/Dustlark.app/agent", {argument.toStdString()});
        QVERIFY(service.has_value());
        // The line feeds at both ends pin the whole line, so nothing may stand before the program
        // or after the argument.
        QVERIFY2(service->find("\nExecStart=\"/opt/Dustlark.app/agent\" " + written.toStdString() + "\n") !=
                     std::string::npos,
                 service->c_str());
    }

    void argumentWithNulGivesNoUnit() {
        // The length 3 is needed: built from the literal alone, the string would end at the NUL
        // and hold just "a".
        QVERIFY(!SystemdUserUnits::serviceText("/opt/Dustlark.app/agent", {std::string("a\0b", 3)}).has_value());
    }
};

QTEST_GUILESS_MAIN(SystemdUserUnitsTest)
#include "systemd_user_units_test.moc"
