/*
 * Carries out the dry run and the real cleanup as chains of background steps, where a continuation
 * on the main thread starts the next step. runCleanup freezes its input in a CleanupSequence and
 * marks the model busy. A dry run produces a plan and records it as the reviewed one; a real
 * cleanup rescans, plans again and compares the result with that record before it deletes. Both
 * then finish with another scan that restores the selection. A path that ends a sequence must
 * clear the busy flag, because runCleanup starts nothing while it is set.
 */
#include "app/model/app_model.h"

#include "app/model/app_model_background.h"
#include "core/cleanup/cleanup_plan_safety.h"
#include "core/cleanup/cleanup_selection_safety.h"
#include "core/safety/home_folder.h"

#include <filesystem>

namespace dustlark {

// Fixed when a sequence starts; later changes to the model's fields do not
// reach the sequence.
struct AppModel::CleanupSequence {
    std::filesystem::path home;
    std::vector<CleanupCandidate> candidates;
    // The ids selected at the start. The real cleanup filters its fresh scan by them and then
    // checks the outcome against them.
    std::set<std::string> plannedIDs;
    // The model's last report at the start, possibly none; the verification plan is compared with
    // it.
    OptionalMaintenanceReport reviewedReport;
    ExcludedPathsByCandidate exclusions;
};

namespace {

const QString warningsMessage = QStringLiteral("Finished with warnings. Review the results below.");

ExcludedPathsByCandidate exclusionsFrom(const ProtectedCleanupItemSet& items) {
    ExcludedPathsByCandidate exclusions;
    // Indexing creates the set on a candidate's first path, so the items (a, x), (a, y) and (b, z)
    // become a with {x, y} and b with {z}.
    for (const ProtectedCleanupItem& item : items) exclusions[item.candidateID].insert(item.path);
    return exclusions;
}

}  // namespace

void AppModel::runCleanup(CleanupRun kind) {
    const bool dryRun = kind == CleanupRun::dryRun;
    std::vector<CleanupCandidate> candidates = selectedCandidates();
    if (candidates.empty()) {
        setStatusMessage(QStringLiteral("Select at least one verified-safe cache."));
        return;
    }
    // A scan or another sequence is running: start nothing, change nothing.
    if (isWorking_) return;
    // Only the real run needs an earlier plan; a dry run is what produces one.
    if (!dryRun && !canClean()) {
        setStatusMessage(
            QStringLiteral("Run Dry Run again. Clean Now only uses the reviewed selection from the latest dry run."));
        return;
    }

    CleanupSequence sequence;
    sequence.home = currentHomeFolder();
    for (const CleanupCandidate& candidate : candidates) sequence.plannedIDs.insert(candidate.id);
    // The ids must be collected before this move, which leaves the local list unusable.
    sequence.candidates = std::move(candidates);
    // A dry run begins a new plan, so earlier protections are dropped and its exclusions stay
    // empty. A real run copies the current ones.
    if (dryRun) setProtectedItems({});
    if (!dryRun) sequence.exclusions = exclusionsFrom(protectedItems_);
    sequence.reviewedReport = lastReport_;

    setIsWorking(true);
    setStatusMessage(dryRun ? QStringLiteral("Verifying the selected cleanup plan…") : cleaningMessage);
    if (dryRun) {
        runDryRunSequence(sequence);
    } else {
        runCleanupSequence(sequence);
    }
}

void AppModel::runDryRunSequence(const CleanupSequence& sequence) {
    inBackground(
        BackgroundWork::dryRun,
        [workers = services_.workers, sequence] {
            return workers.run(sequence.home, sequence.candidates, CleanupRun::dryRun, {});
        },
        [this, sequence](MaintenanceReport report) {
            // Read before the next line moves the report away.
            const bool succeeded = report.succeeded();
            setLastReport(std::move(report));
            // The ids are recorded even when the run ended with warnings. A later change of
            // selection clears them through invalidateDryRunForSelectionChange.
            setDryRunCandidateIDs(sequence.plannedIDs);
            setStatusMessage(
                succeeded ? QStringLiteral("Dry run passed. Protect any listed file you want the cleanup to skip.")
                          : warningsMessage);
            finishWithScan(sequence, /*emptyProtections=*/false);
        });
}

void AppModel::runCleanupSequence(const CleanupSequence& sequence) {
    // The fresh scan, then the availability check, then the verification
    // plan, then the comparison, and only then the real run. A quit before
    // the real run stops the sequence at its next step.
    inBackground(
        BackgroundWork::cleanup, [workers = services_.workers, home = sequence.home] { return workers.scan(home); },
        [this, sequence](ScanSnapshot fresh) {
            if (endsForQuit()) {
                setIsWorking(false);
                return;
            }
            std::vector<CleanupCandidate> current;
            for (const CleanupCandidate& candidate : fresh.candidates) {
                // A planned candidate counts only while the fresh scan still rates it safe and
                // unblocked. If a and b were planned and b is now blocked, current holds only a
                // and no longer covers the plan.
                if (sequence.plannedIDs.contains(candidate.id) && candidate.safety == SafetyLevel::safe &&
                    !candidate.blockedReason) {
                    current.push_back(candidate);
                }
            }
            // The missing report has to be caught here, because verifyThenClean dereferences it
            // without another check.
            if (!CleanupSelectionSafety::isExactMatch(sequence.plannedIDs, current) || !sequence.reviewedReport) {
                setSnapshot(std::move(fresh));
                setLastReport(std::nullopt);
                setDryRunCandidateIDs(std::nullopt);
                setProtectedItems({});
                setStatusMessage(QStringLiteral("A selected cache is no longer available or safe. Run Dry Run again."));
                setIsWorking(false);
                return;
            }
            verifyThenClean(sequence, std::move(fresh), std::move(current));
        });
}

void AppModel::verifyThenClean(const CleanupSequence& sequence, ScanSnapshot fresh,
                               std::vector<CleanupCandidate> current) {
    inBackground(
        BackgroundWork::cleanup,
        [workers = services_.workers, sequence, current] {
            // This dry run applies the exclusions, while the reviewed one ran without them. That
            // is why the comparison below is given the exclusions as well.
            return workers.run(sequence.home, current, CleanupRun::dryRun, sequence.exclusions);
        },
        [this, sequence, fresh = std::move(fresh), current](MaintenanceReport verification) mutable {
            if (endsForQuit()) {
                setIsWorking(false);
                return;
            }
            if (!CleanupPlanSafety::isEquivalent(*sequence.reviewedReport, verification, sequence.exclusions)) {
                // The user reviews the new plan with the same protections and
                // may press "Clean Now" again; that compares against this plan.
                setSnapshot(std::move(fresh));
                setLastReport(std::move(verification));
                setDryRunCandidateIDs(sequence.plannedIDs);
                setStatusMessage(QStringLiteral(
                    "Cache contents changed after the dry run. Review the updated plan before cleaning."));
                setIsWorking(false);
                return;
            }
            // Set before the deletion is handed over, so that requestQuit waits from here on. Both
            // ways out clear it: the continuation below and endFailedWork.
            deletionUnderWay_ = true;
            inBackground(
                BackgroundWork::cleanup,
                [workers = services_.workers, sequence, current] {
                    return workers.run(sequence.home, current, CleanupRun::deleteFiles, sequence.exclusions);
                },
                [this, sequence](MaintenanceReport cleanup) {
                    deletionUnderWay_ = false;
                    const bool succeeded = cleanup.succeeded();
                    setLastReport(std::move(cleanup));
                    // The reviewed plan is used up once its files have been deleted.
                    setDryRunCandidateIDs(std::nullopt);
                    setStatusMessage(succeeded ? QStringLiteral("Cleanup finished successfully.") : warningsMessage);
                    finishWithScan(sequence, /*emptyProtections=*/true);
                });
        });
}

void AppModel::finishWithScan(const CleanupSequence& sequence, bool emptyProtections) {
    // A window that is about to quit shows no fresh scan: the work ends here.
    if (endsForQuit()) {
        if (emptyProtections) setProtectedItems({});
        setIsWorking(false);
        return;
    }
    // The model stays busy during this scan. Unlike scan(), it keeps the last report and sets no
    // status message, so the outcome of the run is not replaced.
    inBackground(
        BackgroundWork::scan, [workers = services_.workers, home = sequence.home] { return workers.scan(home); },
        [this, plannedIDs = sequence.plannedIDs, emptyProtections](ScanSnapshot fresh) {
            // Computed before fresh is moved away, and from the ids planned at the start rather
            // than from selectedIDs_.
            CandidateIDSet selection = CleanupSelectionSafety::preservedIDs(plannedIDs, fresh.candidates);
            setSnapshot(std::move(fresh));
            setSelectedIDs(std::move(selection));
            if (emptyProtections) setProtectedItems({});
            setIsWorking(false);
        });
}

}  // namespace dustlark
