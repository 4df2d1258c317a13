/*
 * Loads the stored settings into the model at start-up, announces every write of a published
 * field, and works out from those fields what a cleanup would cover and whether it may start. Each
 * setter ends in publish(), which stores before it emits, so a slot already reads the new value.
 * The derived values hold no cache: they combine the snapshot, the selection, the last report, the
 * reviewed identifiers and the protected files anew on each call. The setters of the busy flag and
 * the status line also carry out a waiting quit.
 */
#include "app/model/app_model.h"

#include "app/model/registration/maintenance_scheduler.h"
#include "app/model/shown_time_text.h"
#include "core/cleanup/cleanup_selection_safety.h"
#include "core/maintenance/maintenance_calendar.h"
#include "core/records/byte_counts.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace dustlark {
namespace {

// a − b, never below 0.
std::int64_t remainderFloored(std::int64_t a, std::int64_t b) {
    // Protected bytes can exceed an estimate: 100 less 130 gives 0 here, not a negative size.
    return std::max<std::int64_t>(0, cappedDifference(a, b));
}

// The bytes of the entry's listed files that are protected.
std::int64_t protectedBytes(const MaintenanceEntry& entry, const ProtectedCleanupItemSet& protectedItems) {
    std::int64_t total = 0;
    if (protectedItems.empty()) return total;
    for (const MaintenanceDetail& detail : entry.details) {
        // Candidate and path must both match, so the same path listed under another candidate is
        // not counted.
        if (protectedItems.contains(ProtectedCleanupItem{entry.candidateID, detail.path})) {
            total = cappedSum(total, detail.bytes);
        }
    }
    return total;
}

// The moment as a local date and time, to the millisecond.
QDateTime localDateTime(Date moment) {
    // Qt counts in milliseconds, so finer clock ticks are cut first. Rounding down keeps the order
    // of moments before 1970 too: −0.5 ms becomes −1, not 0.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::floor<std::chrono::milliseconds>(moment).time_since_epoch().count(), Qt::LocalTime);
}

}  // namespace

AppModel::AppModel(AppModelServices services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // Null services are replaced once, here, so later calls need no check of these three. `now`
    // stays as given, and date() tests it at each call.
    if (!services_.desktop) services_.desktop = std::make_shared<FreedesktopDesktopActions>();
    if (!services_.clipboard) services_.clipboard = std::make_shared<SystemClipboard>();
    if (!services_.startThread) services_.startThread = &WorkerThreads::start;

    // The published fields hold their initial values and the preferences are
    // open; now the stored settings replace the initial ones, as stored.
    setMinimumFreeGiB(preferences_.minimumFreeGiB());
    setMaximumUsedPercent(preferences_.maximumUsedPercent());
    const WeeklySchedule stored = preferences_.weeklySchedule();
    setScheduleWeekday(stored.weekday);
    setScheduleTime(date(stored.hour, stored.minute));

    // A failed migration must not keep the model from starting, so the error becomes a status line
    // that tells the user what to do.
    try {
        MaintenanceScheduler::migrateRegistrationIfNeeded(stored);
    } catch (const std::exception& error) {
        setStatusMessage(QStringLiteral("Weekly maintenance needs to be re-enabled: ") +
                         QString::fromStdString(error.what()));
    }

    // Runs after the migration, so that the status shows what it left behind, and fills the fields
    // now instead of at the timer's first tick a minute later.
    refreshScheduleStatus();

    // The model is the timer's parent, so Qt deletes the timer along with it.
    statusRefreshTimer_ = new QTimer(this);
    statusRefreshTimer_->setObjectName(QStringLiteral("statusRefreshTimer"));
    statusRefreshTimer_->setInterval(60'000);
    connect(statusRefreshTimer_, &QTimer::timeout, this, &AppModel::refreshScheduleStatus);
    statusRefreshTimer_->start();
}

AppModel::~AppModel() = default;

// ---- Published state ----

template <typename T>
void AppModel::publish(T& field, T value, void (AppModel::*changed)()) {
    // Nothing is compared with the old value. A directly connected slot runs before this call
    // returns, so a caller that sets several fields exposes the states in between, in the order of
    // its writes.
    field = std::move(value);
    emit(this->*changed)();
}

void AppModel::setSnapshot(OptionalScanSnapshot value) {
    publish(snapshot_, std::move(value), &AppModel::snapshotChanged);
}

void AppModel::setSelectedIDs(CandidateIDSet value) {
    publish(selectedIDs_, std::move(value), &AppModel::selectedIDsChanged);
}

void AppModel::setIsWorking(bool value) {
    publish(isWorking_, std::move(value), &AppModel::isWorkingChanged);
    // The end of the work releases a waiting quit. The field is read again after the signal,
    // because a slot may have started new work or called the quit off meanwhile; `quitting_` keeps
    // a quit already let through from being let through twice.
    if (!isWorking_ && quitPending_ && !quitting_) letQuit();
}

void AppModel::setStatusMessage(QString value) {
    // A waiting quit keeps the status line until the process ends.
    if (quitPending_) value = quitWaitsMessage;
    publish(statusMessage_, std::move(value), &AppModel::statusMessageChanged);
}

void AppModel::setLastReport(OptionalMaintenanceReport value) {
    publish(lastReport_, std::move(value), &AppModel::lastReportChanged);
}

void AppModel::setScheduleEnabled(bool value) {
    publish(scheduleEnabled_, std::move(value), &AppModel::scheduleEnabledChanged);
}

void AppModel::setScheduleNeedsApproval(bool value) {
    publish(scheduleNeedsApproval_, std::move(value), &AppModel::scheduleNeedsApprovalChanged);
}

void AppModel::setScheduleDetail(QString value) {
    publish(scheduleDetail_, std::move(value), &AppModel::scheduleDetailChanged);
}

void AppModel::setMinimumFreeGiB(qint64 value) {
    publish(minimumFreeGiB_, std::move(value), &AppModel::minimumFreeGiBChanged);
}

void AppModel::setMaximumUsedPercent(qint64 value) {
    publish(maximumUsedPercent_, std::move(value), &AppModel::maximumUsedPercentChanged);
}

void AppModel::setScheduleWeekday(MaintenanceWeekday value) {
    publish(scheduleWeekday_, std::move(value), &AppModel::scheduleWeekdayChanged);
}

void AppModel::setScheduleTime(QDateTime value) {
    // A time of day that the change to summer time skips on the moment's day
    // gives no valid moment; only its hour and minute count, so it becomes
    // today's moment for them, moved past the gap as a stored time is.
    if (!value.isValid() && value.time().isValid()) value = date(value.time().hour(), value.time().minute());
    // A value without even a valid time of day is stored as it came; currentSchedule() then falls
    // back to 10:00.
    publish(scheduleTime_, std::move(value), &AppModel::scheduleTimeChanged);
}

void AppModel::setProtectedItems(ProtectedCleanupItemSet value) {
    publish(protectedItems_, std::move(value), &AppModel::protectedItemsChanged);
}

void AppModel::setDryRunCandidateIDs(OptionalCandidateIDSet value) {
    publish(dryRunCandidateIDs_, std::move(value), &AppModel::dryRunCandidateIDsChanged);
}

void AppModel::setFeedbackSubmissionState(FeedbackSubmissionState value) {
    publish(feedbackSubmissionState_, std::move(value), &AppModel::feedbackSubmissionStateChanged);
}

// ---- Status refresh ----

void AppModel::refreshScheduleStatus() {
    // Asks about the stored schedule, so unsaved edits in the schedule card do not affect the
    // status shown.
    const SchedulerStatus status = MaintenanceScheduler::status(preferences_.weeklySchedule());
    setScheduleEnabled(status.enabled);
    setScheduleNeedsApproval(status.needsApproval);
    setScheduleDetail(status.detail);
}

// With a clock at 16:45, date(10, 0) gives 10:00:00 on that same day, even though it has passed.
QDateTime AppModel::date(int hour, int minute) const {
    const Date now = services_.now ? services_.now() : std::chrono::system_clock::now();
    return localDateTime(MaintenanceCalendar::current().onSameDay(now, hour, minute, 0).value_or(now));
}

WeeklySchedule AppModel::currentSchedule() const {
    // The moment may be held in another time zone, and the schedule counts local time: 08:00 UTC
    // reads as 10:00 where local time is two hours ahead. An invalid moment yields an invalid
    // QTime, which selects the default of 10:00 below.
    const QTime time = scheduleTime_.isValid() ? scheduleTime_.toLocalTime().time() : QTime();
    return WeeklySchedule(scheduleWeekday_, time.isValid() ? time.hour() : 10, time.isValid() ? time.minute() : 0);
}

// ---- Derived values ----

std::vector<CleanupCandidate> AppModel::selectedCandidates() const {
    std::vector<CleanupCandidate> selected;
    if (!snapshot_) return selected;
    for (const CleanupCandidate& candidate : snapshot_->candidates) {
        // Looks at the candidate's present state as well as the selection, so an identifier left
        // from an earlier scan, or one whose candidate is now blocked, drops out. Unlike the
        // agent's own choice, `defaultEnabled` plays no part.
        if (selectedIDs_.contains(candidate.id) && candidate.safety == SafetyLevel::safe && !candidate.blockedReason) {
            selected.push_back(candidate);
        }
    }
    return selected;
}

std::int64_t AppModel::selectedBytes() const {
    const std::vector<CleanupCandidate> selected = selectedCandidates();
    // The reviewed plan counts only while it covers the present selection. The optionals are
    // tested before they are read, so this order matters.
    if (lastReport_ && lastReport_->dryRun && dryRunCandidateIDs_ &&
        CleanupSelectionSafety::isExactMatch(dryRunCandidateIDs_, selected)) {
        std::int64_t planned = 0;
        std::int64_t protectedTotal = 0;
        for (const MaintenanceEntry& entry : lastReport_->entries) {
            // An entry without an estimate adds nothing to the plan.
            if (entry.estimatedBytes && dryRunCandidateIDs_->contains(entry.candidateID)) {
                planned = cappedSum(planned, *entry.estimatedBytes);
            }
            protectedTotal = cappedSum(protectedTotal, protectedBytes(entry, protectedItems_));
        }
        // Protected bytes come off the finished sum: plans of 300 and 200 with 120 protected give
        // 380.
        return remainderFloored(planned, protectedTotal);
    }
    // Without a matching dry run the scan's estimates stand in, and protected files are not
    // deducted.
    std::int64_t estimate = 0;
    for (const CleanupCandidate& candidate : selected) {
        if (candidate.estimatedBytes) estimate = cappedSum(estimate, *candidate.estimatedBytes);
    }
    return estimate;
}

bool AppModel::canClean() const {
    // This is the gate before deletion. The match is made against the selection as it is at this
    // call, so a dry run of an earlier selection does not open it, and a dry run that covered no
    // location never does.
    return !isWorking_ && lastReport_ && lastReport_->dryRun && lastReport_->succeeded() && dryRunCandidateIDs_ &&
           !dryRunCandidateIDs_->empty() &&
           CleanupSelectionSafety::isExactMatch(dryRunCandidateIDs_, selectedCandidates());
}

int AppModel::dryRunLocationCount() const {
    // No reviewed dry run and an empty one both give 0.
    return dryRunCandidateIDs_ ? static_cast<int>(dryRunCandidateIDs_->size()) : 0;
}

int AppModel::protectedFileCount() const { return static_cast<int>(protectedItems_.size()); }

int AppModel::selectableVerifiedSafeCount() const {
    if (!snapshot_) return 0;
    return static_cast<int>(CleanupSelectionSafety::selectableIDs(snapshot_->candidates).size());
}

int AppModel::selectedVerifiedSafeCount() const {
    if (!snapshot_) return 0;
    int count = 0;
    // Walks the selectable identifiers instead of taking the size of the selection, which may hold
    // stale ones: with a, b and c selectable and a, b and x selected, the count is 2.
    for (const std::string& id : CleanupSelectionSafety::selectableIDs(snapshot_->candidates)) {
        if (selectedIDs_.contains(id)) ++count;
    }
    return count;
}

QString AppModel::scheduleSummary() const { return weeklyScheduleText(currentSchedule()); }

std::optional<std::int64_t> AppModel::remainingBytes(const MaintenanceEntry& entry) const {
    // None means the size is unknown, which differs from 0, where protection covers the whole
    // estimate.
    if (!entry.estimatedBytes) return std::nullopt;
    return remainderFloored(*entry.estimatedBytes, protectedBytes(entry, protectedItems_));
}

int AppModel::protectedCount(const std::string& candidateID) const {
    int count = 0;
    // Counts the protected items themselves, whether or not the last report lists their files,
    // while protectedBytes() counts only listed ones.
    for (const ProtectedCleanupItem& item : protectedItems_) {
        if (item.candidateID == candidateID) ++count;
    }
    return count;
}

}  // namespace dustlark
