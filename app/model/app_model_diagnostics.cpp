// AppModel: the diagnostic report of the current state, copied to the
// clipboard or exported to a text file. Nothing here uses the network.
#include "app/model/app_model.h"

#include "app/model/bundle/bundle_version.h"
#include "app/model/desktop/text_file_writing.h"
#include "app/model/shown_time_text.h"
#include "core/diagnostics/diagnostic_report_builder.h"
#include "core/maintenance/maintenance_log.h"
#include "core/safety/home_folder.h"

#include <QDateTime>

#include <chrono>

namespace dustlark {

// Collects version, settings, selection and feedback into a context and leaves the wording to
// DiagnosticReportBuilder. Copying, exporting and submitting feedback all go through here, so they
// share one report format.
std::string AppModel::diagnosticReportText(const std::string& feedback, bool includeRecentLog) const {
    const BundleVersion version = BundleVersion::read();
    const std::filesystem::path home = currentHomeFolder();
    std::optional<std::string> recentLog;
    // When the caller leaves the log out, it is not read at all and the context carries nullopt.
    if (includeRecentLog) recentLog = MaintenanceLog::recentText(512'000, home);
    const DiagnosticReportContext context{
        version.shortVersion.toStdString(),
        version.build.toStdString(),
        feedback,
        scheduleEnabled_,
        weeklyScheduleText(currentSchedule()).toStdString(),
        minimumFreeGiB_,
        maximumUsedPercent_,
        selectedIDs_,
        std::move(recentLog),
    };
    // The snapshot and the last report may both be empty, for example before the first scan, and
    // are passed on as they stand.
    return DiagnosticReportBuilder::build(context, snapshot_, lastReport_, home, std::chrono::system_clock::now());
}

QString AppModel::diagnosticReport(const QString& feedback, bool includeRecentLog) const {
    return QString::fromStdString(diagnosticReportText(feedback.toStdString(), includeRecentLog));
}

void AppModel::copyDiagnosticReport(const QString& feedback, bool includeRecentLog) {
    services_.clipboard->clear();
    services_.clipboard->setText(diagnosticReport(feedback, includeRecentLog));
    setStatusMessage(QStringLiteral("Diagnostic report copied. Nothing was uploaded."));
}

QString AppModel::diagnosticFilename() {
    // Local time down to the second: 5 March 2031 at 14:07:09 gives
    // Dustlark-Diagnostic-2031-03-05-140709.txt. Two exports within one second propose the same
    // name.
    return QStringLiteral("Dustlark-Diagnostic-") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")) + QStringLiteral(".txt");
}

void AppModel::exportDiagnosticReport(const QString& feedback, bool includeRecentLog) {
    // Without a dialog service the export does nothing and leaves the status message alone.
    if (!services_.saveDialog) return;
    const std::optional<std::filesystem::path> location = services_.saveDialog->chooseSaveLocation(
        SaveLocationRequest{QStringLiteral("Export Diagnostic Report"), diagnosticFilename(),
                            QStringLiteral("Plain text (*.txt)"), QStringLiteral("txt"), true});
    // An absent or empty location ends the export quietly, before any report is built.
    if (!location || location->empty()) return;

    // Built only now, so that it is generated at the moment of saving.
    const QString report = diagnosticReport(feedback, includeRecentLog);
    // The helper returns a text on failure and nothing on success, so entering this branch means
    // the write failed.
    if (const std::optional<QString> failure = writeTextFileAtomically(*location, report)) {
        setStatusMessage(QStringLiteral("Could not export the diagnostic report: ") + *failure);
        return;
    }
    setStatusMessage(QStringLiteral("Diagnostic report exported. Nothing was uploaded."));
    services_.desktop->revealFile(*location, {});
}

}  // namespace dustlark
