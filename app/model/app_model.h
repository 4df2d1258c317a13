// The application's single model object: the latest scan, the user's
// selection, the busy flag, the one-line status, the latest dry-run or
// cleanup report with the identifiers it reviewed, the files protected from
// the coming cleanup, the weekly-maintenance status and the schedule and
// threshold settings being edited. The window reads this state and calls the
// operations; it keeps no state of its own that matters to cleaning.
//
// Confined to the main thread. Scans and engine runs go to worker threads
// that build their own workers from values and hand back a value, which the
// model applies on the main thread. The model never hands an error to a
// view: every outcome is a sentence in `statusMessage`.
//
// Every published field is a Qt property whose change signal is emitted once
// per write, after the value is stored, also when the value stayed the same;
// an operation that sets four fields emits four signals.
//
// The operations live beside the state, one file per concern:
// app_model.cpp (start-up, status refresh, derived values),
// app_model_scan.cpp (scan, selection, file protection, file-manager
// actions), app_model_cleanup.cpp (dry run and verified cleanup),
// app_model_schedule.cpp (schedule settings), app_model_diagnostics.cpp
// (the diagnostic report, its copy and export), app_model_feedback.cpp
// (feedback submission), app_model_quit.cpp (quitting),
// app_model_failure.cpp (work that failed).
#pragma once

#include "app/model/cleanup_workers.h"
#include "app/model/desktop/clipboard.h"
#include "app/model/desktop/desktop_actions.h"
#include "app/model/desktop/save_location_dialog.h"
#include "app/model/feedback/feedback_service.h"
#include "app/model/feedback/feedback_submission_result.h"
#include "app/model/feedback/feedback_submission_state.h"
#include "app/model/protected_cleanup_item.h"
#include "app/model/worker_threads.h"
#include "core/maintenance/maintenance_preferences.h"
#include "core/maintenance/maintenance_weekday.h"
#include "core/maintenance/weekly_schedule.h"
#include "core/records/models.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace dustlark {

namespace testing {
class AppModelTestAccess;
}

using OptionalScanSnapshot = std::optional<ScanSnapshot>;
using CandidateIDSet = std::set<std::string>;
using OptionalCandidateIDSet = std::optional<std::set<std::string>>;
using OptionalMaintenanceReport = std::optional<MaintenanceReport>;

// The outside world as the model reaches it; tests replace the parts.
struct AppModelServices {
    // What each scan and engine run builds its workers from.
    CleanupWorkers workers;
    // The file manager; null stands for the freedesktop one.
    std::shared_ptr<DesktopActions> desktop;
    // The report export's save dialog, which the window provides; null
    // answers every export with a cancel.
    std::shared_ptr<SaveLocationDialog> saveDialog;
    // The clipboard; null stands for the desktop's.
    std::shared_ptr<Clipboard> clipboard;
    // Where feedback goes and how it is sent.
    FeedbackServiceConfiguration feedback;
    // The current moment, which gives the day of the schedule time loaded at
    // start-up; null stands for the system clock.
    std::function<Date()> now;
    // What starts the thread of each scan and engine run; null stands for
    // WorkerThreads::start.
    WorkerThreadStarter startThread;
};

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(dustlark::OptionalScanSnapshot snapshot READ snapshot WRITE setSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(dustlark::CandidateIDSet selectedIDs READ selectedIDs WRITE setSelectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(bool isWorking READ isWorking WRITE setIsWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(
        dustlark::OptionalMaintenanceReport lastReport READ lastReport WRITE setLastReport NOTIFY lastReportChanged)
    Q_PROPERTY(bool scheduleEnabled READ scheduleEnabled WRITE setScheduleEnabled NOTIFY scheduleEnabledChanged)
    Q_PROPERTY(bool scheduleNeedsApproval READ scheduleNeedsApproval WRITE setScheduleNeedsApproval NOTIFY
                   scheduleNeedsApprovalChanged)
    Q_PROPERTY(QString scheduleDetail READ scheduleDetail WRITE setScheduleDetail NOTIFY scheduleDetailChanged)
    Q_PROPERTY(qint64 minimumFreeGiB READ minimumFreeGiB WRITE setMinimumFreeGiB NOTIFY minimumFreeGiBChanged)
    Q_PROPERTY(
        qint64 maximumUsedPercent READ maximumUsedPercent WRITE setMaximumUsedPercent NOTIFY maximumUsedPercentChanged)
    Q_PROPERTY(dustlark::MaintenanceWeekday scheduleWeekday READ scheduleWeekday WRITE setScheduleWeekday NOTIFY
                   scheduleWeekdayChanged)
    Q_PROPERTY(QDateTime scheduleTime READ scheduleTime WRITE setScheduleTime NOTIFY scheduleTimeChanged)
    Q_PROPERTY(dustlark::ProtectedCleanupItemSet protectedItems READ protectedItems WRITE setProtectedItems NOTIFY
                   protectedItemsChanged)
    Q_PROPERTY(dustlark::OptionalCandidateIDSet dryRunCandidateIDs READ dryRunCandidateIDs WRITE setDryRunCandidateIDs
                   NOTIFY dryRunCandidateIDsChanged)
    Q_PROPERTY(dustlark::FeedbackSubmissionState feedbackSubmissionState READ feedbackSubmissionState WRITE
                   setFeedbackSubmissionState NOTIFY feedbackSubmissionStateChanged)

public:
    static inline const QString readyMessage = QStringLiteral("Ready to scan. Nothing is deleted automatically.");

    // Start-up: loads the thresholds and the schedule from the preferences,
    // removes an older registration of the agent, reads the weekly-maintenance
    // status and starts its 60-second refresh. Performs no scan.
    explicit AppModel(AppModelServices services = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- Published state ----

    // The latest completed scan; none until the first scan completes.
    const OptionalScanSnapshot& snapshot() const { return snapshot_; }
    // The selected candidate identifiers; may hold identifiers that are not
    // in the snapshot or not selectable (the derived values filter them).
    const CandidateIDSet& selectedIDs() const { return selectedIDs_; }
    // True while a scan or a dry-run or cleanup sequence runs.
    bool isWorking() const { return isWorking_; }
    const QString& statusMessage() const { return statusMessage_; }
    // The latest dry run, verification or cleanup report.
    const OptionalMaintenanceReport& lastReport() const { return lastReport_; }
    bool scheduleEnabled() const { return scheduleEnabled_; }
    bool scheduleNeedsApproval() const { return scheduleNeedsApproval_; }
    const QString& scheduleDetail() const { return scheduleDetail_; }
    // The thresholds being edited, in GiB and percent.
    qint64 minimumFreeGiB() const { return minimumFreeGiB_; }
    qint64 maximumUsedPercent() const { return maximumUsedPercent_; }
    // The weekday of the weekly run being edited.
    MaintenanceWeekday scheduleWeekday() const { return scheduleWeekday_; }
    // A moment whose local hour and minute give the time of the weekly run
    // being edited; its day does not matter.
    const QDateTime& scheduleTime() const { return scheduleTime_; }
    // The files kept out of the coming cleanup.
    const ProtectedCleanupItemSet& protectedItems() const { return protectedItems_; }
    // The identifiers the reviewed dry run covers; none when there is no
    // valid reviewed dry run.
    const OptionalCandidateIDSet& dryRunCandidateIDs() const { return dryRunCandidateIDs_; }
    const FeedbackSubmissionState& feedbackSubmissionState() const { return feedbackSubmissionState_; }

    // ---- The schedule card's edits, kept here until they are saved ----

    void setMinimumFreeGiB(qint64 value);
    void setMaximumUsedPercent(qint64 value);
    void setScheduleWeekday(MaintenanceWeekday value);
    void setScheduleTime(QDateTime value);

    // ---- Derived values, recomputed on every read ----

    // The selected candidates that are safe and unblocked, in snapshot order.
    std::vector<CleanupCandidate> selectedCandidates() const;
    // The bytes the coming cleanup is expected to free: the reviewed plan
    // less the protected files while the dry run matches the selection, else
    // the selected candidates' estimates.
    std::int64_t selectedBytes() const;
    // A reviewed, successful dry run matches the selection and nothing runs.
    bool canClean() const;
    int dryRunLocationCount() const;
    int protectedFileCount() const;
    int selectableVerifiedSafeCount() const;
    int selectedVerifiedSafeCount() const;
    // The weekly run being edited, as the schedule card describes it.
    QString scheduleSummary() const;
    // An entry's estimate less its protected files, never below 0; none when
    // the entry has no estimate.
    std::optional<std::int64_t> remainingBytes(const MaintenanceEntry& entry) const;
    // The number of protected files of one candidate.
    int protectedCount(const std::string& candidateID) const;

    // ---- Scan, selection and file protection ----

    // Scans in the background; ignored while busy.
    void scan();
    void setCandidateSelected(const std::string& candidateID, bool selected);
    void selectAllVerifiedSafe();
    void deselectAllVerifiedSafe();
    bool isProtected(const std::string& candidateID, const std::string& path) const;
    void toggleProtection(const std::string& candidateID, const std::string& path);
    // Shows the maintenance log selected in the file manager.
    void revealLog();
    // Opens a location that only the user may clear in the file manager.
    void reviewInFinder(const CleanupCandidate& candidate);

    // ---- Dry run and verified cleanup ----

    // `CleanupRun::dryRun` plans the selection and records the plan as the
    // reviewed dry run. `CleanupRun::deleteFiles` cleans exactly the reviewed
    // plan less the protected files, or nothing.
    void runCleanup(CleanupRun kind);

    // ---- Schedule settings ----

    // The weekly-maintenance switch: stores the settings being edited, then
    // registers the agent for the weekly run (on) or removes its registration
    // (off), and reports the outcome in `statusMessage`.
    void setSchedule(bool enabled);
    // "Save Schedule".
    void saveScheduleSettings();

    // ---- Diagnostic report ----

    // The report of the current state: the version texts of the bundle, the
    // feedback as given, the schedule and thresholds being edited, the
    // selection, the last 512000 bytes of the maintenance log when
    // `includeRecentLog`, the snapshot and the last report, generated now.
    QString diagnosticReport(const QString& feedback = QString(), bool includeRecentLog = true) const;
    // Clears the clipboard, then puts the report on it.
    void copyDiagnosticReport(const QString& feedback, bool includeRecentLog);
    // Asks for a file in the save dialog, writes the report there atomically
    // and shows it selected in the file manager. A cancel changes nothing.
    void exportDiagnosticReport(const QString& feedback = QString(), bool includeRecentLog = true);

    // ---- Feedback ----

    // Back to `idle` with a new submission identifier, unless a submission
    // is in flight.
    void resetFeedbackSubmissionState();
    // Checks the text and the report, then sends them to the feedback service
    // and returns; the outcome arrives later in `feedbackSubmissionState` and
    // `statusMessage`. Ignored while a submission is in flight.
    void submitFeedback(const QString& feedback, bool includeRecentLog);
    // The feedback service's address, or nothing when none is configured.
    std::optional<QUrl> feedbackEndpoint() const;

    // ---- Quitting ----

    // The user asks to quit. Unless a deletion is under way, `readyToQuit`
    // follows at once: a scan, a dry run and the checks of "Clean Now" before
    // its deletion remove nothing and are cut off; the model starts no
    // further step of them, so such a cleanup deletes nothing. A deletion
    // under way is never cut off: the quit waits for its end, the status line
    // says so until then (the outcome shows in the report), and
    // `readyToQuit` follows the end.
    void requestQuit();
    // The user wants the window after all (a later start of the program asked
    // for it): a quit that waits for a deletion is called off and the status
    // line tells of the deletion again. A quit that was let through stands.
    void cancelQuit();
    // The model has let the application end (`readyToQuit` has been emitted).
    bool isQuitting() const { return quitting_; }

public slots:
    // Copies the weekly-maintenance status of the stored schedule into
    // `scheduleEnabled`, `scheduleNeedsApproval` and `scheduleDetail`.
    void refreshScheduleStatus();

signals:
    void snapshotChanged();
    void selectedIDsChanged();
    void isWorkingChanged();
    void statusMessageChanged();
    void lastReportChanged();
    void scheduleEnabledChanged();
    void scheduleNeedsApprovalChanged();
    void scheduleDetailChanged();
    void minimumFreeGiBChanged();
    void maximumUsedPercentChanged();
    void scheduleWeekdayChanged();
    void scheduleTimeChanged();
    void protectedItemsChanged();
    void dryRunCandidateIDsChanged();
    void feedbackSubmissionStateChanged();
    // A quit was asked for and no deletion runs: the application may end
    // now, cutting off whatever else still runs on a worker thread.
    void readyToQuit();

private:
    // Seeds the published state in the tests.
    friend class testing::AppModelTestAccess;

    // The values a dry-run or cleanup sequence fixes when it starts.
    struct CleanupSequence;

    // Only the model's operations write the rest of the published state; the
    // properties' WRITE entries lead here too.
    void setSnapshot(OptionalScanSnapshot value);
    void setSelectedIDs(CandidateIDSet value);
    void setIsWorking(bool value);
    void setStatusMessage(QString value);
    void setLastReport(OptionalMaintenanceReport value);
    void setScheduleEnabled(bool value);
    void setScheduleNeedsApproval(bool value);
    void setScheduleDetail(QString value);
    void setProtectedItems(ProtectedCleanupItemSet value);
    void setDryRunCandidateIDs(OptionalCandidateIDSet value);
    void setFeedbackSubmissionState(FeedbackSubmissionState value);

    // Stores a published field and announces the write.
    template <typename T>
    void publish(T& field, T value, void (AppModel::*changed)());

    // Today at the given local hour and minute; a time that the change to
    // summer time skips moves to the next one that exists. Now when the
    // calendar gives none.
    QDateTime date(int hour, int minute) const;
    // The weekly run being edited.
    WeeklySchedule currentSchedule() const;

    void invalidateDryRunForSelectionChange();

    // The diagnostic report as UTF-8 text.
    std::string diagnosticReportText(const std::string& feedback, bool includeRecentLog) const;
    // "Dustlark-Diagnostic-yyyy-MM-dd-HHmmss.txt" for the current local time.
    static QString diagnosticFilename();
    // Ends a submission: sets its state and the status message from the result.
    void finishFeedbackSubmission(const FeedbackSubmissionResult& result);

    // The status line while the deletion of "Clean Now" runs, and while a
    // quit waits for it.
    static inline const QString cleaningMessage = QStringLiteral("Cleaning selected verified-safe caches…");
    static inline const QString quitWaitsMessage = QStringLiteral("Dustlark will quit when the cleanup has finished.");

    // Tells the application that it may end; from now on no work goes on to
    // its next step.
    void letQuit();
    // True once the application may end, or will when the deletion under way
    // has ended: the running work then starts no further step.
    bool endsForQuit() const { return quitting_ || quitPending_; }

    // The work a background step belongs to, as a failure names it.
    enum class BackgroundWork { scan, dryRun, cleanup };
    // Ends the running work after a step threw: says in the status line that
    // it failed and why, and clears the busy state.
    void endFailedWork(BackgroundWork work, const std::exception_ptr& failure);

    void runDryRunSequence(const CleanupSequence& sequence);
    void runCleanupSequence(const CleanupSequence& sequence);
    void verifyThenClean(const CleanupSequence& sequence, ScanSnapshot fresh, std::vector<CleanupCandidate> current);
    // The follow-up scan that ends a dry run or a cleanup; none when the
    // window is about to quit.
    void finishWithScan(const CleanupSequence& sequence, bool emptyProtections);

    // Clamps the thresholds, stores them and the schedule; returns the
    // schedule and whether the store now holds what was written.
    struct PersistedSettings {
        WeeklySchedule schedule;
        bool stored;
    };
    PersistedSettings persistSettings();

    // Runs `work` on a thread of its own and `then` with its value on the
    // main thread, unless the model is gone by then. Should either throw, or
    // the thread not start, the running work ends as failed instead.
    template <typename Work, typename Then>
    void inBackground(BackgroundWork what, Work work, Then then);

    // The published state.
    OptionalScanSnapshot snapshot_;
    CandidateIDSet selectedIDs_;
    bool isWorking_ = false;
    QString statusMessage_ = readyMessage;
    OptionalMaintenanceReport lastReport_;
    bool scheduleEnabled_ = false;
    bool scheduleNeedsApproval_ = false;
    QString scheduleDetail_ = QStringLiteral("Weekly cleanup is off.");
    qint64 minimumFreeGiB_ = 50;
    qint64 maximumUsedPercent_ = 80;
    MaintenanceWeekday scheduleWeekday_ = MaintenanceWeekday::sunday;
    QDateTime scheduleTime_ = QDateTime::currentDateTime();
    ProtectedCleanupItemSet protectedItems_;
    OptionalCandidateIDSet dryRunCandidateIDs_;
    FeedbackSubmissionState feedbackSubmissionState_;

    // The model's own state.
    MaintenancePreferences preferences_;
    QUuid feedbackSubmissionID_ = QUuid::createUuid();
    QTimer* statusRefreshTimer_ = nullptr;
    // The real engine run of "Clean Now" has been started and has not ended.
    bool deletionUnderWay_ = false;
    // The user asked to quit while a deletion was under way; it stands until
    // the process ends unless a later start calls it off.
    bool quitPending_ = false;
    // `readyToQuit` has been emitted.
    bool quitting_ = false;

    AppModelServices services_;
};

}  // namespace dustlark
