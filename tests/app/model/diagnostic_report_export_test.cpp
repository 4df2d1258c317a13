// The model's diagnostic report: what it is built from, its copy to the
// clipboard and its export to a file chosen in the save dialog.
#include "app/model/app_model.h"
#include "core/maintenance/maintenance_log.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/model_test_support.h"
#include "tests/app/support/report_test_support.h"
#include "tests/support/forked_child.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

namespace fs = std::filesystem;

const QString exported = QStringLiteral("Diagnostic report exported. Nothing was uploaded.");

// A model whose save dialog, clipboard and file manager the test holds.
struct ReportModel {
    ModelServices services;
    std::shared_ptr<ScriptedSaveLocationDialog> dialog = std::make_shared<ScriptedSaveLocationDialog>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::unique_ptr<AppModel> model;

    ReportModel() {
        AppModelServices modelServices = services.services();
        modelServices.saveDialog = dialog;
        modelServices.clipboard = clipboard;
        model = std::make_unique<AppModel>(std::move(modelServices));
    }
};

QString fileText(const fs::path& location) { return QString::fromStdString(readWholeFile(location)); }

// The report with its "Generated:" line, which names the moment, taken out.
QString withoutGenerationTime(QString report) {
    static const QRegularExpression generated(QStringLiteral("\nGenerated: [^\n]*\n"));
    return report.replace(generated, QStringLiteral("\nGenerated: …\n"));
}

CleanupCandidate safeRow(const std::string& id, const std::string& name, std::int64_t bytes) {
    return CleanupCandidate{id,
                            name,
                            "Developer tools",
                            SafetyLevel::safe,
                            "reason",
                            "/nowhere/" + id,
                            bytes,
                            std::nullopt,
                            CleanupAction::none(),
                            true,
                            std::nullopt,
                            std::nullopt};
}

}  // namespace

class DiagnosticReportExportTest : public QObject {
    Q_OBJECT

private slots:
    void theReportsMenuExportWritesTheSevenSections();
    void theReportFollowsTheModelAndTheBundle();
    void exportReplacesAnExistingFile();
    void aFailedWriteReportsTheSystemsDescription_data();
    void aFailedWriteReportsTheSystemsDescription();
    void aFullDiskLeavesEveryFileAsItWas();
    void linksFifosAndFoldersAreAnsweredAsASaveWould();
    void cancellingChangesNothing();
    void copyClearsTheClipboardFirst();
    void copyReachesTheDesktopsClipboard();
};

void DiagnosticReportExportTest::theReportsMenuExportWritesTheSevenSections() {
    ScratchHome home;
    MaintenanceLog::append("Maintenance started — dry run");
    MaintenanceLog::append("Registered weekly maintenance.");
    MaintenanceLog::append("PLANNED: npm cache — 2 files in " + home.root().string() + "/.npm");
    ReportModel subject;
    const fs::path target = home.path("Reports/report.txt");
    home.makeFolder("Reports");
    subject.dialog->setNextFileName(target);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    subject.model->exportDiagnosticReport();
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(subject.dialog->requests.size(), std::size_t(1));
    const SaveLocationRequest& request = subject.dialog->requests.front();
    QCOMPARE(request.title, QStringLiteral("Export Diagnostic Report"));
    QCOMPARE(request.nameFilter, QStringLiteral("Plain text (*.txt)"));
    QCOMPARE(request.defaultSuffix, QStringLiteral("txt"));
    QVERIFY(request.allowsFolderCreation);
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^Dustlark-Diagnostic-(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.txt$"))
            .match(request.proposedName);
    QVERIFY2(name.hasMatch(), qPrintable(request.proposedName));
    const QDateTime proposed = QDateTime::fromString(name.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
    QVERIFY(proposed >= before.addMSecs(-before.time().msec()) && proposed <= after);

    const QString report = fileText(target);
    QCOMPARE(withoutGenerationTime(report), withoutGenerationTime(subject.model->diagnosticReport()));
    QCOMPARE(report.split(QStringLiteral("\n\n")).size(), 8);  // seven sections, the header holding one blank line
    QVERIFY(report.contains(QStringLiteral("\n\nUser Feedback\nNo written feedback was provided.\n\n")));
    QVERIFY(report.contains(QStringLiteral("\nVersion: Development (Local)\n")));
    QVERIFY(report.contains(QStringLiteral("\n\nCurrent Scan\nNo scan is available yet.\n\n")));
    QVERIFY(report.contains(QStringLiteral(
        "\n\nLatest Maintenance Result\nNo dry run or cleanup has been performed in this app session.\n\n")));
    QVERIFY(report.contains(QStringLiteral("] PLANNED: npm cache — 2 files in ~/.npm\n")));
    QVERIFY(!report.contains(QStringLiteral("Registered weekly maintenance.")));
    QVERIFY(report.endsWith(QStringLiteral("\n")) && !report.endsWith(QStringLiteral("\n\n")));

    QCOMPARE(subject.model->statusMessage(), exported);
    QCOMPARE(subject.services.desktop->revealed, std::vector<fs::path>{target});
    QCOMPARE(filesBelow(home.path("Reports")), std::vector<fs::path>{target});
}

void DiagnosticReportExportTest::theReportFollowsTheModelAndTheBundle() {
    ScratchHome home;
    TestBundle bundle({{QStringLiteral("CFBundleShortVersionString"), TestBundle::string(QStringLiteral("1.4"))},
                       {QStringLiteral("CFBundleVersion"), TestBundle::string(QStringLiteral("27"))}});
    ReportModel subject;
    AppModel& model = *subject.model;

    // Unsaved edits of the window, a selection and a scan.
    model.setMinimumFreeGiB(12);
    model.setMaximumUsedPercent(91);
    model.setScheduleWeekday(MaintenanceWeekday::monday);
    model.setScheduleTime(QDateTime(QDate(2025, 3, 3), QTime(9, 30)));
    seed(model).setSnapshot(ScanSnapshot{std::chrono::system_clock::now(),
                                         {safeRow("pip", "pip cache", 2'500'000), safeRow("npm", "npm cache", 0)},
                                         std::nullopt,
                                         std::nullopt});
    seed(model).setSelectedIDs({"npm"});

    const QString report = model.diagnosticReport(
        QStringLiteral("  See ") + QString::fromStdString(home.root()) + QStringLiteral("/x\n"), false);
    QVERIFY(report.contains(QStringLiteral("\n\nUser Feedback\nSee ~/x\n\n")));
    QVERIFY(report.contains(QStringLiteral("\nVersion: 1.4 (27)\n")));
    QVERIFY(report.contains(QStringLiteral("\nWeekly maintenance: Off\nSchedule: ") + model.scheduleSummary() +
                            QStringLiteral("\nThresholds: below 12 GiB free OR at least 91% used\n")));
    QVERIFY(model.scheduleSummary().startsWith(QStringLiteral("Monday at ")));
    QVERIFY(
        report.contains(QStringLiteral("\nVerified-safe candidates: 2\n- npm cache: selected, available, 0 B\n"
                                       "- pip cache: not selected, available, 2.5 MB\n\n")));
    QVERIFY(report.endsWith(QStringLiteral("\n\nRecent Maintenance Log Summary\nNot included by the user.\n")));

    // With the log asked for but missing.
    QVERIFY(model.diagnosticReport().endsWith(QStringLiteral(
        "\n\nRecent Maintenance Log Summary\nNo candidate-level events were available in the recent log.\n")));
    // The bundle's version texts must be texts.
    TestBundle numbers({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("<real>1.4</real>")},
                        {QStringLiteral("CFBundleVersion"), QStringLiteral("<integer>27</integer>")}});
    QVERIFY(model.diagnosticReport().contains(QStringLiteral("\nVersion: Development (Local)\n")));
}

void DiagnosticReportExportTest::exportReplacesAnExistingFile() {
    ScratchHome home;
    const fs::path target = home.writeText("Reports/old.txt", std::string(200'000, 'o'));
    ReportModel subject;
    subject.dialog->setNextFileName(target);
    subject.model->exportDiagnosticReport(QStringLiteral("Replaced."), false);

    const QString report = fileText(target);
    QVERIFY(report.startsWith(QStringLiteral("Dustlark Feedback & Diagnostic Report\n")));
    QVERIFY(report.contains(QStringLiteral("\n\nUser Feedback\nReplaced.\n\n")));
    QVERIFY(!report.contains(QLatin1Char('o') + QString(10, QLatin1Char('o'))));
    QCOMPARE(filesBelow(home.path("Reports")), std::vector<fs::path>{target});
    QCOMPARE(subject.model->statusMessage(), exported);
    QCOMPARE(subject.services.desktop->revealed, std::vector<fs::path>{target});
}

void DiagnosticReportExportTest::aFailedWriteReportsTheSystemsDescription_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("description");
    QTest::newRow("read-only folder") << "read-only"
                                      << "Permission denied";
    QTest::newRow("missing folder") << "missing"
                                    << "No such file or directory";
    QTest::newRow("a file in place of the folder") << "file"
                                                   << "Not a directory";
}

void DiagnosticReportExportTest::aFailedWriteReportsTheSystemsDescription() {
    QFETCH(QString, where);
    QFETCH(QString, description);
    if (where == "read-only" && ::geteuid() == 0) QSKIP("root may write into a read-only folder");

    ScratchHome home;
    fs::path target;
    if (where == "read-only") {
        const fs::path folder = home.makeFolder("Locked");
        QCOMPARE(::chmod(folder.c_str(), 0555), 0);
        target = folder / "report.txt";
    } else if (where == "missing") {
        target = home.path("Missing/report.txt");
    } else {
        target = home.writeText("Plain", "x") / "report.txt";
    }
    ReportModel subject;
    seed(*subject.model).setStatusMessage(QStringLiteral("Scan finished."));
    subject.dialog->setNextFileName(target);
    subject.model->exportDiagnosticReport();

    QCOMPARE(subject.model->statusMessage(), QStringLiteral("Could not export the diagnostic report: ") + description);
    QVERIFY(!fs::exists(target));
    QVERIFY(subject.services.desktop->revealed.empty());
    if (where == "read-only") QVERIFY(filesBelow(target.parent_path()).empty());
}

// A tmpfs of 64 KiB, mounted afresh for each case in a user and mount
// namespace of a child process and filled up, holding "existing.txt". A write
// that cannot land whole fails with the system's description, and leaves the
// replaced file's text, no new file and no temporary file behind, for a report
// small enough to sit in a write buffer and one longer than 16 KiB alike.
void DiagnosticReportExportTest::aFullDiskLeavesEveryFileAsItWas() {
    ScratchHome home;
    ReportModel subject;
    const QString longFeedback(20'000, QLatin1Char('x'));
    QVERIFY(subject.model->diagnosticReport(QString(), false).toUtf8().size() < 4'096);
    QVERIFY(subject.model->diagnosticReport(longFeedback, false).toUtf8().size() > 16 * 1'024);
    const fs::path disk = home.makeFolder("Full");

    const ChildReport child = runInForkedChild([&] {
        enterOwnNamespaces();
        std::ostringstream seen;
        for (const bool longReport : {false, true}) {
            for (const char* name : {"existing.txt", "new.txt"}) {
                if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
                    notSetUp(std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno));
                }
                home.writeText("Full/existing.txt", "The report of yesterday.\n");
                const int filler = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                const std::string block(4'096, 'f');
                while (::write(filler, block.data(), block.size()) > 0) {
                }
                ::close(filler);

                seed(*subject.model).setStatusMessage(QStringLiteral("Scan finished."));
                subject.dialog->setNextFileName(disk / name);
                subject.model->exportDiagnosticReport(longReport ? longFeedback : QString(), false);

                seen << (longReport ? "long report to " : "short report to ") << name << ": "
                     << subject.model->statusMessage().toStdString() << "\n";
                for (const fs::path& file : filesBelow(disk)) {
                    if (file.filename() == "filler") continue;
                    seen << "  " << file.filename().string() << ": " << readWholeFile(file);
                }
                ::umount2(disk.c_str(), MNT_DETACH);
            }
        }
        return seen.str();
    });
    if (child.end == ChildReport::End::notSetUp) QSKIP(qPrintable(QString::fromStdString(child.text)));
    QVERIFY2(child.end == ChildReport::End::finished, child.text.c_str());

    const std::string failed = "Could not export the diagnostic report: No space left on device\n";
    const std::string untouched = "  existing.txt: The report of yesterday.\n";
    QCOMPARE(QString::fromStdString(child.text),
             QString::fromStdString("short report to existing.txt: " + failed + untouched +
                                    "short report to new.txt: " + failed + untouched + "long report to existing.txt: " +
                                    failed + untouched + "long report to new.txt: " + failed + untouched));
    QVERIFY(subject.services.desktop->revealed.empty());
}

// Exporting through a symbolic link replaces the file it names and keeps the
// link; a named pipe in the chosen place is replaced by the report without
// being opened; a folder there is refused. The replaced file's permissions
// stay, and no temporary file is left in any case.
void DiagnosticReportExportTest::linksFifosAndFoldersAreAnsweredAsASaveWould() {
    ScratchHome home;
    const fs::path folder = home.makeFolder("Reports");
    const fs::path real = home.writeText("Reports/real.txt", "old");
    QCOMPARE(::chmod(real.c_str(), 0640), 0);
    const fs::path link = folder / "link.txt";
    fs::create_symlink("real.txt", link);
    const fs::path dangling = folder / "dangling.txt";
    fs::create_symlink("later.txt", dangling);
    const fs::path pipe = folder / "pipe.txt";
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path inner = home.makeFolder("Reports/folder.txt");
    ReportModel subject;

    subject.dialog->setNextFileName(link);
    subject.model->exportDiagnosticReport(QStringLiteral("Through the link."), false);
    QCOMPARE(subject.model->statusMessage(), exported);
    QVERIFY(fs::is_symlink(link));
    QVERIFY(fileText(real).contains(QStringLiteral("\nThrough the link.\n")));
    struct stat status {};
    QCOMPARE(::stat(real.c_str(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));

    subject.dialog->setNextFileName(dangling);
    subject.model->exportDiagnosticReport(QStringLiteral("Where the link points."), false);
    QCOMPARE(subject.model->statusMessage(), exported);
    QVERIFY(fs::is_symlink(dangling));
    QVERIFY(fileText(folder / "later.txt").contains(QStringLiteral("\nWhere the link points.\n")));

    subject.dialog->setNextFileName(pipe);
    subject.model->exportDiagnosticReport(QStringLiteral("In place of the pipe."), false);
    QCOMPARE(subject.model->statusMessage(), exported);
    QVERIFY(fs::is_regular_file(fs::symlink_status(pipe)));
    QVERIFY(fileText(pipe).contains(QStringLiteral("\nIn place of the pipe.\n")));

    seed(*subject.model).setStatusMessage(QStringLiteral("Scan finished."));
    subject.dialog->setNextFileName(inner);
    subject.model->exportDiagnosticReport(QStringLiteral("Not into a folder."), false);
    QCOMPARE(subject.model->statusMessage(), QStringLiteral("Could not export the diagnostic report: Is a directory"));
    QVERIFY(fs::is_empty(inner));

    // Both links now name files.
    QCOMPARE(filesBelow(folder), (std::vector<fs::path>{dangling, folder / "later.txt", link, pipe, real}));
    QCOMPARE(subject.services.desktop->revealed, (std::vector<fs::path>{link, dangling, pipe}));
}

void DiagnosticReportExportTest::cancellingChangesNothing() {
    ScratchHome home;
    ReportModel subject;
    seed(*subject.model).setStatusMessage(QStringLiteral("Scan finished."));
    subject.dialog->setNextFileName({});
    subject.model->exportDiagnosticReport(QStringLiteral("Not saved."), true);
    QCOMPARE(subject.dialog->requests.size(), std::size_t(1));
    QCOMPARE(subject.model->statusMessage(), QStringLiteral("Scan finished."));
    QVERIFY(subject.services.desktop->revealed.empty());
    for (const fs::path& file : filesBelow(home.root())) QVERIFY2(file.extension() != ".txt", file.c_str());

    // Without a save dialog there is nothing to confirm either.
    ModelServices services;
    AppModel withoutDialog(services.services());
    seed(withoutDialog).setStatusMessage(QStringLiteral("Scan finished."));
    withoutDialog.exportDiagnosticReport();
    QCOMPARE(withoutDialog.statusMessage(), QStringLiteral("Scan finished."));
    QVERIFY(services.desktop->revealed.empty());
}

void DiagnosticReportExportTest::copyClearsTheClipboardFirst() {
    ScratchHome home;
    ReportModel subject;
    subject.model->copyDiagnosticReport(QStringLiteral(" Copied as typed. "), false);

    QCOMPARE(subject.clipboard->calls.size(), 2);
    QCOMPARE(subject.clipboard->calls[0], QStringLiteral("clear"));
    const QString copied = subject.clipboard->calls[1].mid(5);
    QCOMPARE(withoutGenerationTime(copied),
             withoutGenerationTime(subject.model->diagnosticReport(QStringLiteral(" Copied as typed. "), false)));
    QVERIFY(copied.contains(QStringLiteral("\n\nUser Feedback\nCopied as typed.\n\n")));
    QCOMPARE(subject.model->statusMessage(), QStringLiteral("Diagnostic report copied. Nothing was uploaded."));
    QVERIFY(subject.services.desktop->revealed.empty());
}

void DiagnosticReportExportTest::copyReachesTheDesktopsClipboard() {
    ScratchHome home;
    ModelServices services;
    AppModel model(services.services());
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    model.copyDiagnosticReport(QString(), true);
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Dustlark Feedback & Diagnostic Report\n")));
}

QTEST_MAIN(DiagnosticReportExportTest)
#include "diagnostic_report_export_test.moc"
