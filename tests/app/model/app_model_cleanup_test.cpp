// The dry run and the verified cleanup against a scratch home with real
// cache folders: what each branch leaves in the model, and what is left on
// disk. The package-manager tools are stand-ins that fail, so that no real
// tool runs during a scan.
#include "app/model/app_model.h"

#include "core/maintenance/maintenance_log.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/model_test_support.h"
#include "tests/support/stand_in_tools.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

namespace {

// Runs an AppModel from scan to dry run to deletion over two filled cache folders, and after each
// step checks the status line, the last report, the reviewed IDs, the selection, the protections
// and the disk. The order of steps carries the meaning: a scan must supply the rows, a dry run
// must review exactly the selected set, and protections are made after that dry run because its
// start clears them. Work goes on in the background, so checks placed between a start and
// waitUntilIdle see the busy state, and later ones see the result. Every test builds its own home,
// so none depends on another.
const CandidateIDSet bothCaches{"claude-cache", "codex-cache"};

struct Caches {
    std::vector<fs::path> claude;
    std::vector<fs::path> codex;
};

// Has to run before the first scan, which would otherwise find no caches and could reach real
// tools. The two caches differ in file count, three against two, so a report entry mixed up with
// the other one shows in its count.
Caches furnish(const ScratchHome& home) {
    installFailingStandInTools(home);
    return Caches{fillCache(home, claudeCache, {4096, 8192, 12288}), fillCache(home, codexCache, {4096, 4096})};
}

// Returns a pointer into the given report, or null when no entry has that ID. The pointer is good
// only while that report lives, so look the entry up again after a run that replaces the model's
// last report.
const MaintenanceEntry* entryFor(const MaintenanceReport& report, const std::string& candidateID) {
    const auto found = std::find_if(report.entries.begin(), report.entries.end(),
                                    [&](const MaintenanceEntry& entry) { return entry.candidateID == candidateID; });
    return found == report.entries.end() ? nullptr : &*found;
}

// An empty list counts as "all exist", so this proves something only for the non-empty lists that
// furnish returns.
bool allExist(const std::vector<fs::path>& files) {
    return std::all_of(files.begin(), files.end(), [](const fs::path& file) { return fs::exists(file); });
}

}  // namespace

class AppModelCleanupTest : public QObject {
    Q_OBJECT

private slots:
    void dryRunRecordsTheReviewedPlan();
    void dryRunNeedsASelectableSelection();
    void dryRunWithWarningsCannotBeCleaned();
    void blockedAfterTheDryRunDropsOutOfTheSelection();
    void cleanNowNeedsAMatchingReviewedDryRun();
    void cleanNowDeletesTheReviewedPlanLessProtectedFiles();
    void cleanNowStopsWhenACacheIsNoLongerAvailable();
    void cleanNowStopsWhenTheContentsChangedAndComparesAgainstTheNewPlan();
    void protectionDuringACleanupDoesNotChangeIt();
};

void AppModelCleanupTest::dryRunRecordsTheReviewedPlan() {
    ModelHome fixture;
    // The names bind by position to the fixture's members and are references, so changes made
    // through them act on the fixture itself.
    auto& [home, services, model] = fixture;
    const Caches caches = furnish(home);
    QVERIFY(scanAndWait(model));
    QVERIFY(model.selectedIDs() == bothCaches);
    // Copied out now, because the scan that follows the dry run replaces the snapshot.
    const Date firstScan = model.snapshot()->date;

    // Dry run start: the earlier protections go, the earlier report stays on show.
    MaintenanceReport earlier{firstScan, firstScan, false, {}, 0};
    // The seeded report is marked as a real run, not a dry one. That flag tells the earlier
    // report, still shown during the work, from the dry run's own report afterwards.
    seed(model).setLastReport(earlier);
    // Gives the start of the dry run a protection to clear; without it the empty check below would
    // hold trivially.
    model.toggleProtection("claude-cache", caches.claude[0].native());
    model.runCleanup(CleanupRun::dryRun);
    QVERIFY(model.isWorking());
    QCOMPARE(model.statusMessage(), QStringLiteral("Verifying the selected cleanup plan…"));
    QVERIFY(model.protectedItems().empty());
    QVERIFY(model.lastReport() && !model.lastReport()->dryRun);
    QVERIFY(!model.canClean());
    QVERIFY(waitUntilIdle(model));

    // Dry run end.
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Dry run passed. Protect any listed file you want the cleanup to skip."));
    QVERIFY(model.lastReport() && model.lastReport()->dryRun);
    const MaintenanceReport& report = *model.lastReport();
    QCOMPARE(report.entries.size(), std::size_t{2});
    const MaintenanceEntry* claude = entryFor(report, "claude-cache");
    QVERIFY(claude && claude->status == MaintenanceEntryStatus::planned);
    // Three files were written to this cache and none is protected, so the plan counts all three.
    QCOMPARE(claude->fileCount, std::optional<std::int64_t>(3));
    QVERIFY(claude->protectedPaths.empty());
    QVERIFY(model.dryRunCandidateIDs() == bothCaches);
    QVERIFY(model.selectedIDs() == bothCaches);
    QVERIFY(model.snapshot()->date >= firstScan);
    QVERIFY(model.protectedItems().empty());
    QVERIFY(model.canClean());
    QCOMPARE(model.dryRunLocationCount(), 2);
    // The model's total for the selection has to agree with the report: both entries are planned
    // and both caches are still selected, so it is the sum of the two estimates.
    QCOMPARE(model.selectedBytes(), *claude->estimatedBytes + *entryFor(report, "codex-cache")->estimatedBytes);
    QVERIFY(allExist(caches.claude) && allExist(caches.codex));
    // Every engine run logs, the dry run included.
    const std::string log = readWholeFile(MaintenanceLog::file(home.root()));
    QVERIFY(log.find("Maintenance started (dryRun=true, candidates=2).") != std::string::npos);
}

void AppModelCleanupTest::dryRunNeedsASelectableSelection() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    // Set before the scan, since the scan is what marks the Claude cache as blocked while its
    // application is open.
    services.applications.set({"Claude"});
    QVERIFY(scanAndWait(model));
    // Only a blocked row and one that does not exist.
    seed(model).setSelectedIDs({"claude-cache", "npm-cache"});
    // Attached after the scan, so it counts only what the refused call does. Zero means the model
    // never became busy, not even briefly.
    QSignalSpy working(&model, &AppModel::isWorkingChanged);
    model.runCleanup(CleanupRun::dryRun);
    QCOMPARE(model.statusMessage(), QStringLiteral("Select at least one verified-safe cache."));
    QCOMPARE(working.count(), 0);
    QVERIFY(!model.lastReport());
}

void AppModelCleanupTest::dryRunWithWarningsCannotBeCleaned() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    QVERIFY(scanAndWait(model));
    // After the scan the Codex cache turns into a link: the policy refuses it.
    const fs::path elsewhere = home.makeFolder("elsewhere");
    // The folder has to go first, as a link cannot be created at a path that is already taken.
    fs::remove_all(home.path(codexCache));
    fs::create_directory_symlink(elsewhere, home.path(codexCache));

    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    QCOMPARE(model.statusMessage(), QStringLiteral("Finished with warnings. Review the results below."));
    QCOMPARE(entryFor(*model.lastReport(), "codex-cache")->status, MaintenanceEntryStatus::failed);
    // The reviewed IDs are recorded even though one entry failed, so their presence alone does not
    // permit a cleanup.
    QVERIFY(model.dryRunCandidateIDs() == bothCaches);
    QVERIFY(!model.canClean());
    model.runCleanup(CleanupRun::deleteFiles);
    // The refusal is given within the call itself, so no wait is needed before reading the status
    // line.
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Run Dry Run again. Clean Now only uses the reviewed selection from the latest dry run."));
    QVERIFY(!model.isWorking());
}

void AppModelCleanupTest::blockedAfterTheDryRunDropsOutOfTheSelection() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    const Caches caches = furnish(home);
    QVERIFY(scanAndWait(model));
    // Codex opens after the scan: the dry run skips it (no warning), and the
    // follow-up scan finds its cache blocked.
    services.applications.set({"Codex"});
    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Dry run passed. Protect any listed file you want the cleanup to skip."));
    QCOMPARE(entryFor(*model.lastReport(), "codex-cache")->status, MaintenanceEntryStatus::skipped);
    QVERIFY(model.dryRunCandidateIDs() == bothCaches);
    // The reviewed set still holds both caches while the selection has shrunk to one. The two sets
    // no longer match, which is why canClean is false although the dry run itself passed.
    QVERIFY(model.selectedIDs() == CandidateIDSet{"claude-cache"});
    QVERIFY(!model.canClean());
    QVERIFY(allExist(caches.codex));
}

void AppModelCleanupTest::cleanNowNeedsAMatchingReviewedDryRun() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    const Caches caches = furnish(home);
    QVERIFY(scanAndWait(model));
    const QString refusal =
        QStringLiteral("Run Dry Run again. Clean Now only uses the reviewed selection from the latest dry run.");

    // Spans the whole test, so the count at the end covers both refused cleanups and the dry run
    // between them.
    QSignalSpy working(&model, &AppModel::isWorkingChanged);
    model.runCleanup(CleanupRun::deleteFiles);
    QCOMPARE(model.statusMessage(), refusal);

    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    // Off and on again gives back the same two IDs, yet the first change has already ended the
    // review. Comparing the selection before and after would therefore not be enough to allow a
    // cleanup.
    model.setCandidateSelected("codex-cache", false);
    model.setCandidateSelected("codex-cache", true);
    model.runCleanup(CleanupRun::deleteFiles);
    QCOMPARE(model.statusMessage(), refusal);
    // One change to busy and one back, both from the dry run; the refused cleanups add none.
    QCOMPARE(working.count(), 2);
    QVERIFY(allExist(caches.claude) && allExist(caches.codex));
}

void AppModelCleanupTest::cleanNowDeletesTheReviewedPlanLessProtectedFiles() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    const Caches caches = furnish(home);
    QVERIFY(scanAndWait(model));
    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    // Read before the deletion, so that the surviving file can be shown to have kept its size and
    // not merely its name.
    const std::int64_t kept = fs::file_size(caches.claude[1]);
    model.toggleProtection("claude-cache", caches.claude[1].native());
    QVERIFY(model.canClean());

    model.runCleanup(CleanupRun::deleteFiles);
    QCOMPARE(model.statusMessage(), QStringLiteral("Cleaning selected verified-safe caches…"));
    // Until the deletion ends, the reviewed plan stays on show as the last report.
    QVERIFY(model.lastReport() && model.lastReport()->dryRun);
    QVERIFY(!model.canClean());
    QVERIFY(waitUntilIdle(model));

    // Cleanup done.
    QCOMPARE(model.statusMessage(), QStringLiteral("Cleanup finished successfully."));
    QVERIFY(model.lastReport() && !model.lastReport()->dryRun);
    const MaintenanceEntry* claude = entryFor(*model.lastReport(), "claude-cache");
    // A protected file does not lower the result: the entry still counts as cleaned and lists the
    // file it left out.
    QCOMPARE(claude->status, MaintenanceEntryStatus::cleaned);
    QCOMPARE(claude->protectedPaths, std::vector<std::string>{caches.claude[1].native()});
    // A cleanup uses up its review, so another one needs a new dry run even though the selection
    // is unchanged.
    QVERIFY(!model.dryRunCandidateIDs());
    QVERIFY(model.protectedItems().empty());
    QVERIFY(model.selectedIDs() == bothCaches);
    QVERIFY(!model.canClean());

    // Exactly the protected file is left; the cache folders stay.
    QCOMPARE(filesBelow(home.path(claudeCache)), std::vector<fs::path>{caches.claude[1]});
    QCOMPARE(static_cast<std::int64_t>(fs::file_size(caches.claude[1])), kept);
    QVERIFY(filesBelow(home.path(codexCache)).empty());
    QVERIFY(fs::is_directory(home.path(codexCache)));
    // The snapshot is the follow-up scan's: the Codex cache measures nothing.
    QCOMPARE(snapshotRow(model, "codex-cache")->estimatedBytes, std::optional<std::int64_t>(0));
}

void AppModelCleanupTest::cleanNowStopsWhenACacheIsNoLongerAvailable() {
    struct Case {
        const char* name;
        // Applied after the review and before the cleanup, so only the cleanup's own fresh scan
        // can notice the change.
        std::function<void(const ScratchHome&, ModelServices&)> breakCodex;
    };
    const std::vector<Case> cases = {
        {"its folder is gone", [](const ScratchHome& home, ModelServices&) { fs::remove_all(home.path(codexCache)); }},
        {"its application opened",
         [](const ScratchHome&, ModelServices& services) { services.applications.set({"Codex"}); }},
    };
    for (const Case& c : cases) {
        // A new home for each case, since the first case removes a folder that the second needs.
        ModelHome fixture;
        auto& [home, services, model] = fixture;
        const Caches caches = furnish(home);
        QVERIFY(scanAndWait(model));
        QVERIFY(runAndWait(model, CleanupRun::dryRun));
        model.toggleProtection("claude-cache", caches.claude[0].native());
        const Date reviewedScan = model.snapshot()->date;
        c.breakCodex(home, services);

        QVERIFY(runAndWait(model, CleanupRun::deleteFiles));
        QVERIFY2(model.statusMessage() ==
                     QStringLiteral("A selected cache is no longer available or safe. Run Dry Run again."),
                 c.name);
        // One unavailable cache stops the whole cleanup: the Claude files stay too, although
        // nothing about their cache changed.
        QVERIFY2(allExist(caches.claude), c.name);
        QVERIFY2(!model.lastReport(), c.name);
        QVERIFY2(!model.dryRunCandidateIDs(), c.name);
        QVERIFY2(model.protectedItems().empty(), c.name);
        // The selection is kept whole here, unlike after a dry run's follow-up scan, which drops a
        // blocked row.
        QVERIFY2(model.selectedIDs() == bothCaches, c.name);
        QVERIFY2(model.snapshot()->date >= reviewedScan, c.name);
        // Covers both cases: a removed folder may have no row at all, while an open application
        // leaves a row with a blocked reason.
        QVERIFY2(!snapshotRow(model, "codex-cache") || snapshotRow(model, "codex-cache")->blockedReason, c.name);
        QVERIFY2(!model.isWorking() && !model.canClean(), c.name);
    }
}

void AppModelCleanupTest::cleanNowStopsWhenTheContentsChangedAndComparesAgainstTheNewPlan() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    const Caches caches = furnish(home);
    QVERIFY(scanAndWait(model));
    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    const std::string protectedFile = caches.claude[2].native();
    model.toggleProtection("claude-cache", protectedFile);
    // The cache grows after the review.
    const fs::path newcomer = home.makeFile(claudeCache / "newcomer.bin", 20000);

    QVERIFY(runAndWait(model, CleanupRun::deleteFiles));
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Cache contents changed after the dry run. Review the updated plan before cleaning."));
    QVERIFY(allExist(caches.claude) && allExist(caches.codex) && fs::exists(newcomer));
    // The verification plan is on show, planned with the protections, which stay.
    QVERIFY(model.lastReport() && model.lastReport()->dryRun);
    const MaintenanceEntry* claude = entryFor(*model.lastReport(), "claude-cache");
    // Three files plus the newcomer make four, less the protected one leaves three. That equals
    // the first plan's count, so the number of files alone would not reveal the change.
    QCOMPARE(claude->fileCount, std::optional<std::int64_t>(3));
    QCOMPARE(claude->protectedPaths, std::vector<std::string>{protectedFile});
    QVERIFY(model.dryRunCandidateIDs() == bothCaches);
    QVERIFY(model.isProtected("claude-cache", protectedFile));
    QVERIFY(model.selectedIDs() == bothCaches);
    // The updated plan counts as reviewed, so the user can go ahead without another dry run.
    QVERIFY(model.canClean());

    // The second "Clean Now" compares against that plan and goes ahead.
    QVERIFY(runAndWait(model, CleanupRun::deleteFiles));
    QCOMPARE(model.statusMessage(), QStringLiteral("Cleanup finished successfully."));
    // The newcomer is gone as well, because it was part of the second plan; only the protected
    // file is left.
    QCOMPARE(filesBelow(home.path(claudeCache)), std::vector<fs::path>{caches.claude[2]});
    QVERIFY(filesBelow(home.path(codexCache)).empty());
}

void AppModelCleanupTest::protectionDuringACleanupDoesNotChangeIt() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    const Caches caches = furnish(home);
    QVERIFY(scanAndWait(model));
    QVERIFY(runAndWait(model, CleanupRun::dryRun));
    QVERIFY(model.canClean());

    model.runCleanup(CleanupRun::deleteFiles);
    // Comes after the cleanup has started, so it cannot spare the file: the folder ends up empty,
    // and the protection is dropped along with the finished cleanup.
    model.toggleProtection("claude-cache", caches.claude[0].native());
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.statusMessage(), QStringLiteral("Cleanup finished successfully."));
    QVERIFY(filesBelow(home.path(claudeCache)).empty());
    QVERIFY(model.protectedItems().empty());
}

// Runs with a core application and no GUI, so the test needs no display, while the event loop that
// background work reports to is still there.
QTEST_GUILESS_MAIN(AppModelCleanupTest)
#include "app_model_cleanup_test.moc"
