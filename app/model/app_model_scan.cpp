/*
 * Scans for candidates and maintains the selection and the protections that a cleanup later takes
 * as input. A scan first clears the results of earlier runs, then fills in snapshot and selection
 * on the main thread once the worker returns. Changes to the selection end in a shared step that
 * voids a recorded dry run, whereas changes to protections leave it standing.
 */
#include "app/model/app_model.h"

#include "app/model/app_model_background.h"
#include "app/model/shown_time_text.h"
#include "core/cleanup/cleanup_selection_safety.h"
#include "core/maintenance/maintenance_log.h"
#include "core/safety/home_folder.h"

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace dustlark {
namespace {

// The scan's moment as a short time of day in the user's locale and time zone.
QString shortTime(Date date) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return shortTimeText(QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime().time());
}

// What the first scan selects: the safe, unblocked rows cleaned by default.
CandidateIDSet defaultSelection(const std::vector<CleanupCandidate>& candidates) {
    CandidateIDSet selected;
    for (const CleanupCandidate& candidate : candidates) {
        if (candidate.safety == SafetyLevel::safe && !candidate.blockedReason && candidate.defaultEnabled) {
            selected.insert(candidate.id);
        }
    }
    return selected;
}

}  // namespace

void AppModel::scan() {
    if (isWorking_) return;
    // Both values are taken before the work starts, and the continuation uses these copies. A
    // snapshot without candidates still counts as an earlier scan.
    const bool firstScan = !snapshot_;
    const CandidateIDSet previousSelection = selectedIDs_;

    setIsWorking(true);
    // This also removes the report that a real cleanup would compare its verification plan with.
    setLastReport(std::nullopt);
    setProtectedItems({});
    setDryRunCandidateIDs(std::nullopt);
    setStatusMessage(QStringLiteral("Scanning known AI and developer cache locations…"));

    inBackground(
        BackgroundWork::scan, [workers = services_.workers, home = currentHomeFolder()] { return workers.scan(home); },
        [this, firstScan, previousSelection](ScanSnapshot fresh) {
            // Taken out before fresh is moved into the snapshot; the selection is computed ahead
            // of that move for the same reason.
            const Date scannedAt = fresh.date;
            CandidateIDSet selection = firstScan
                                           ? defaultSelection(fresh.candidates)
                                           : CleanupSelectionSafety::preservedIDs(previousSelection, fresh.candidates);
            setSnapshot(std::move(fresh));
            setSelectedIDs(std::move(selection));
            setStatusMessage(QStringLiteral("Scan updated at ") + shortTime(scannedAt) +
                             QStringLiteral(". Review every selected item before cleaning."));
            setIsWorking(false);
        });
}

void AppModel::setCandidateSelected(const std::string& candidateID, bool selected) {
    // Works on a copy, so the change reaches the model through its setter. Selecting an id that is
    // already selected leaves the set equal but still voids the dry run.
    CandidateIDSet selection = selectedIDs_;
    if (selected) {
        selection.insert(candidateID);
    } else {
        selection.erase(candidateID);
    }
    setSelectedIDs(std::move(selection));
    invalidateDryRunForSelectionChange();
}

void AppModel::selectAllVerifiedSafe() {
    // Without a snapshot there is nothing to choose from, and the selection becomes empty.
    setSelectedIDs(snapshot_ ? CleanupSelectionSafety::selectableIDs(snapshot_->candidates) : CandidateIDSet{});
    invalidateDryRunForSelectionChange();
}

void AppModel::deselectAllVerifiedSafe() {
    setSelectedIDs({});
    invalidateDryRunForSelectionChange();
}

void AppModel::invalidateDryRunForSelectionChange() {
    // With no recorded dry run there is nothing to void, and the status message stays. Otherwise
    // the protections go too, since they were chosen for that plan.
    if (!dryRunCandidateIDs_) return;
    setDryRunCandidateIDs(std::nullopt);
    setProtectedItems({});
    setStatusMessage(QStringLiteral("Selection changed. Run Dry Run again before cleaning."));
}

bool AppModel::isProtected(const std::string& candidateID, const std::string& path) const {
    // Candidate and path together form the key, so the same path under another candidate is a
    // separate item.
    return protectedItems_.contains(ProtectedCleanupItem{candidateID, path});
}

void AppModel::toggleProtection(const std::string& candidateID, const std::string& path) {
    ProtectedCleanupItemSet items = protectedItems_;
    const ProtectedCleanupItem item{candidateID, path};
    // erase returns how many items it removed: 1 means the file was protected and is now released,
    // 0 means it still has to be inserted. The dry run stays recorded, because the exclusions
    // enter the later comparison.
    if (items.erase(item) > 0) {
        setProtectedItems(std::move(items));
        setStatusMessage(QStringLiteral("File returned to this cleanup plan."));
    } else {
        items.insert(item);
        setProtectedItems(std::move(items));
        setStatusMessage(QStringLiteral("Protected for this cleanup only. Other files will still be cleaned."));
    }
}

void AppModel::revealLog() {
    // The answer may arrive after the model is gone; the QPointer is then null and the message is
    // skipped.
    services_.desktop->revealFile(MaintenanceLog::file(), [model = QPointer<AppModel>(this)](bool opened) {
        if (!opened && model) model->setStatusMessage(QStringLiteral("Could not open the maintenance log."));
    });
}

void AppModel::reviewInFinder(const CleanupCandidate& candidate) {
    const std::filesystem::path location(candidate.location);
    std::error_code error;
    // This overload reports file system errors through the error code instead of throwing, and
    // returns false for them.
    if (std::filesystem::exists(location, error)) {
        const QString name = QString::fromStdString(candidate.name);
        if (services_.desktop->openFolder(location)) {
            setStatusMessage(QStringLiteral("Opened ") + name +
                             QStringLiteral(" in Finder for manual review. Dustlark will not delete it."));
        } else {
            setStatusMessage(QStringLiteral("Could not open ") + name + QStringLiteral(" in the file manager."));
        }
    } else {
        setStatusMessage(QStringLiteral("That location is no longer present. Scan again to refresh the list."));
    }
}

}  // namespace dustlark
