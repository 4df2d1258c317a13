// Scanning in the background, the first scan's default selection and the
// preserved selection of later scans, selection changes that invalidate a
// reviewed dry run, file protection and the file-manager actions, against a
// scratch home with real cache folders. The package-manager tools are
// stand-ins that fail, so that no real tool runs during a scan.
#include "app/model/app_model.h"

#include "core/maintenance/maintenance_log.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/model_test_support.h"
#include "tests/support/stand_in_tools.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fstream>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

namespace {

// A home with two default-enabled application caches, one safe cache that is
// not cleaned by default and one location only the user may clear.
void furnish(const ScratchHome& home) {
    // Comes before any scan, so that the tools a scan looks for are already the failing ones.
    installFailingStandInTools(home);
    fillCache(home, claudeCache, {4096, 8192});
    fillCache(home, codexCache, {4096});
    fillCache(home, cameraRawCache, {4096});
    fillCache(home, afterEffectsCache, {4096});
}

// A passed dry run made by hand, for tests that look only at how the model treats a review. Its
// paths under /x belong to no cache folder, so it must not be used where a cleanup would really
// run.
MaintenanceReport fabricatedDryRun() {
    const Date now = std::chrono::system_clock::now();
    std::vector<MaintenanceEntry> entries;
    // The arguments go by position. The 10 and the 1 agree with the single detail below them, one
    // file of 10 bytes, so the entry is consistent in itself.
    entries.emplace_back("claude-cache", "Claude Cache", MaintenanceEntryStatus::planned, "", 0, "/x", "", 10, 1,
                         std::vector<MaintenanceDetail>{{"/x/1", 10, std::nullopt}}, false, true,
                         std::vector<std::string>{});
    return MaintenanceReport{now, now, true, std::move(entries), 0};
}

}  // namespace

class AppModelScanTest : public QObject {
    Q_OBJECT

private slots:
    void firstScanSelectsTheDefaultRows();
    void scanTimeFollowsTheUserLocale();
    void laterScansPreserveTheSelectionAndNeverAdd();
    void scanStartDiscardsTheReviewedDryRun();
    void aBusyModelStartsNothingElse();
    void mainLoopTurnsWhileALargeHomeIsScanned();
    void selectionChangesInvalidateAReviewedDryRun();
    void togglingProtectionKeepsTheReview();
    void fileManagerActions();
};

void AppModelScanTest::firstScanSelectsTheDefaultRows() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    // Set before the scan, which reads the open applications to decide which rows are blocked.
    services.applications.set({"Codex"});

    model.scan();
    QVERIFY(model.isWorking());
    // A protection made while the scan runs outlives its end.
    model.toggleProtection("claude-cache", "/somewhere");
    QVERIFY(waitUntilIdle(model));

    QVERIFY(model.snapshot());
    QVERIFY(snapshotRow(model, "claude-cache") && snapshotRow(model, "codex-cache"));
    QVERIFY(snapshotRow(model, "codex-cache")->blockedReason);
    // This row is safe and not blocked, yet it is absent from the selection below. That shows that
    // being safe is not enough to be selected at first; the row must also be cleaned by default.
    QCOMPARE(snapshotRow(model, "adobe-camera-raw-cache-v2")->safety, SafetyLevel::safe);
    // Safe, unblocked and cleaned by default: the Claude caches only.
    QVERIFY(model.selectedIDs() == CandidateIDSet{"claude-cache"});
    QVERIFY(!model.lastReport());
    QVERIFY(!model.dryRunCandidateIDs());
    // The path protected during the scan lies in no cache folder, and it still counts: the model
    // keeps protections as given and does not check them against the scan's rows.
    QCOMPARE(model.protectedFileCount(), 1);
    QVERIFY(model.statusMessage().startsWith(QStringLiteral("Scan updated at ")));
    // Only the two ends of the sentence are compared, because the time between them depends on the
    // clock and the locale.
    QVERIFY(model.statusMessage().endsWith(QStringLiteral(". Review every selected item before cleaning.")));
}

void AppModelScanTest::scanTimeFollowsTheUserLocale() {
    // A bare home instead of the full fixture, so that each locale gets new services and a new
    // model over the same cache folders.
    ScratchHome home;
    furnish(home);
    struct Case {
        const char* locale;
        const char* pattern;
    };
    // The optional character before AM or PM may be a plain, a no-break or a narrow no-break
    // space, since locale data differ in this. The German pattern has no third group, which the
    // conversion below relies on.
    const std::vector<Case> cases = {
        {"en_US",
         "^Scan updated at (\\d{1,2}):(\\d{2})[ \\x{00A0}\\x{202F}]?([AP]M)\\. "
         "Review every selected item before cleaning\\.$"},
        {"de_DE", "^Scan updated at (\\d{2}):(\\d{2})\\. Review every selected item before cleaning\\.$"},
    };
    // A default-constructed QLocale takes on the current default, which is put back at the end so
    // that later tests do not run in German.
    const QLocale previous;
    for (const Case& c : cases) {
        // Set before the model exists, so that whenever it picks up the default locale it finds
        // this one.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        ModelServices services;
        AppModel model(services.services());
        QVERIFY(scanAndWait(model));
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromLatin1(c.pattern)).match(model.statusMessage());
        QVERIFY2(match.hasMatch(), qPrintable(model.statusMessage()));

        // The expected time comes from the snapshot's own date, not from a second look at the
        // clock, so a minute that passes between scan and check does no harm.
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(model.snapshot()->date.time_since_epoch()).count();
        const QTime scanned = QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime().time();
        int hour = match.captured(1).toInt();
        // Turns a 12-hour reading into a 24-hour one when a third group was captured. 12 AM gives
        // 0 + 0 = 0, 12 PM gives 0 + 12 = 12, and 3 PM gives 3 + 12 = 15.
        if (match.lastCapturedIndex() == 3) hour = hour % 12 + (match.captured(3) == QStringLiteral("PM") ? 12 : 0);
        QCOMPARE(hour, scanned.hour());
        QCOMPARE(match.captured(2).toInt(), scanned.minute());
    }
    QLocale::setDefault(previous);
}

void AppModelScanTest::laterScansPreserveTheSelectionAndNeverAdd() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    services.applications.set({"Codex"});
    QVERIFY(scanAndWait(model));
    // The camera raw cache is not a default row, so finding it after later scans shows that the
    // user's choice was kept and not chosen anew.
    model.setCandidateSelected("adobe-camera-raw-cache-v2", true);
    QVERIFY(model.selectedIDs() == (CandidateIDSet{"claude-cache", "adobe-camera-raw-cache-v2"}));

    // Codex closes (its caches become selectable but were not selected),
    // Claude opens (its cache is blocked now).
    services.applications.set({"Claude"});
    QVERIFY(scanAndWait(model));
    QVERIFY(!snapshotRow(model, "codex-cache")->blockedReason);
    // Two rules at once: the Claude cache drops out because it is blocked now, and the Codex cache
    // stays out although it has become selectable.
    QVERIFY(model.selectedIDs() == CandidateIDSet{"adobe-camera-raw-cache-v2"});

    // A selection made while a scan runs is replaced by the scan's own.
    services.applications.set({});
    model.scan();
    model.selectAllVerifiedSafe();
    QVERIFY(waitUntilIdle(model));
    // With no application open, all three safe caches could be selected, and "Select All" asked
    // for that during the scan. The result still holds only what was selected when the scan began;
    // the Claude cache does not return by itself after being blocked.
    QVERIFY(model.selectedIDs() == CandidateIDSet{"adobe-camera-raw-cache-v2"});

    // A location that disappeared drops out.
    fs::remove_all(home.path(cameraRawCache));
    QVERIFY(scanAndWait(model));
    QVERIFY(model.selectedIDs().empty());
}

void AppModelScanTest::scanStartDiscardsTheReviewedDryRun() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    QVERIFY(scanAndWait(model));
    // A copy, not a reference, so that the comparison after the start is against the earlier
    // state.
    const ScanSnapshot before = *model.snapshot();
    // Seeded after the first scan, because the start of a scan discards exactly these values.
    seed(model).setLastReport(fabricatedDryRun());
    seed(model).setDryRunCandidateIDs(CandidateIDSet{"claude-cache"});
    model.toggleProtection("claude-cache", "/x/1");
    const CandidateIDSet selection = model.selectedIDs();

    model.scan();
    QVERIFY(model.isWorking());
    // The old rows and the selection stay on show while the new scan runs; only the review, its
    // report and the protections go at once.
    QVERIFY(model.snapshot() == before);
    QVERIFY(model.selectedIDs() == selection);
    QVERIFY(!model.lastReport());
    QVERIFY(!model.dryRunCandidateIDs());
    QVERIFY(model.protectedItems().empty());
    QCOMPARE(model.statusMessage(), QStringLiteral("Scanning known AI and developer cache locations…"));
    QVERIFY(waitUntilIdle(model));
    QVERIFY(!model.lastReport());
    QVERIFY(!model.dryRunCandidateIDs());
}

void AppModelScanTest::aBusyModelStartsNothingElse() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    QVERIFY(scanAndWait(model));

    // Attached after the first scan, so the counts cover only the calls below.
    QSignalSpy working(&model, &AppModel::isWorkingChanged);
    QSignalSpy status(&model, &AppModel::statusMessageChanged);
    QSignalSpy report(&model, &AppModel::lastReportChanged);
    QSignalSpy protectedItems(&model, &AppModel::protectedItemsChanged);
    model.scan();
    model.scan();
    model.runCleanup(CleanupRun::dryRun);
    // Gets no answer on the status line, although no dry run was reviewed: the busy check comes
    // before the one for a matching review.
    model.runCleanup(CleanupRun::deleteFiles);
    QCOMPARE(working.count(), 1);
    QCOMPARE(status.count(), 1);
    // There was no report to discard, so the signal is sent at a scan's start even when the value
    // stays empty. The same holds for the protections below.
    QCOMPARE(report.count(), 1);
    QCOMPARE(protectedItems.count(), 1);
    QCOMPARE(model.statusMessage(), QStringLiteral("Scanning known AI and developer cache locations…"));

    // An empty selection is answered before the busy check.
    model.deselectAllVerifiedSafe();
    model.runCleanup(CleanupRun::dryRun);
    QCOMPARE(model.statusMessage(), QStringLiteral("Select at least one verified-safe cache."));
    QVERIFY(waitUntilIdle(model));
    // One change to busy and one back, although four pieces of work were asked for and a fifth
    // call was refused.
    QCOMPARE(working.count(), 2);
    QVERIFY(!model.lastReport());
}

void AppModelScanTest::mainLoopTurnsWhileALargeHomeIsScanned() {
    ScratchHome home;
    installFailingStandInTools(home);
    // 200 folders of 200 one-byte files make 40000 files, enough to keep the scan busy while the
    // timer ticks. Each stream is a temporary, closed at the end of its statement, so open files
    // do not pile up.
    for (int folder = 0; folder < 200; ++folder) {
        const fs::path pack = home.makeFolder(codexCache / ("pack-" + std::to_string(folder)));
        for (int file = 0; file < 200; ++file) std::ofstream(pack / ("blob-" + std::to_string(file))) << 'x';
    }
    ModelServices services;
    AppModel model(services.services());

    int ticksWhileWorking = 0;
    QTimer ticker;
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, this, [&] {
        // Ticks outside the work are left out. A scan that blocked the main loop would end with a
        // count of zero, as the timer could fire only after it.
        if (model.isWorking()) ++ticksWhileWorking;
    });
    ticker.start();

    model.scan();
    // The call returned before the scan ended, and the loop keeps turning.
    QVERIFY(model.isWorking());
    QVERIFY(waitUntilIdle(model));
    // A low bound on purpose, so that a slow or loaded machine still passes.
    QVERIFY2(ticksWhileWorking >= 3, qPrintable(QString::number(ticksWhileWorking)));
    QVERIFY(snapshotRow(model, "codex-cache"));
    // The files hold 40000 bytes in all, which is the least the row may report.
    QVERIFY(*snapshotRow(model, "codex-cache")->estimatedBytes >= 40000);
}

void AppModelScanTest::selectionChangesInvalidateAReviewedDryRun() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);

    // Before the first scan there is nothing to select.
    model.selectAllVerifiedSafe();
    QVERIFY(model.selectedIDs().empty());
    QVERIFY(scanAndWait(model));

    struct Case {
        const char* name;
        std::function<void()> change;
        // The selection expected after the change, which starts from the Claude and Codex caches
        // in both rounds.
        CandidateIDSet selection;
    };
    // "Select all" brings in the camera raw cache but not the After Effects one, which only the
    // user may clear. Deselecting the npm cache, which is not selected, leaves the selection as it
    // was and must still end the review.
    const std::vector<Case> cases = {
        {"select one",
         [&] { model.setCandidateSelected("adobe-camera-raw-cache-v2", true); },
         {"claude-cache", "codex-cache", "adobe-camera-raw-cache-v2"}},
        {"deselect one", [&] { model.setCandidateSelected("codex-cache", false); }, {"claude-cache"}},
        {"deselect one not selected",
         [&] { model.setCandidateSelected("npm-cache", false); },
         {"claude-cache", "codex-cache"}},
        {"select all",
         [&] { model.selectAllVerifiedSafe(); },
         {"claude-cache", "codex-cache", "adobe-camera-raw-cache-v2"}},
        {"deselect all", [&] { model.deselectAllVerifiedSafe(); }, {}},
    };
    const QString scanned = model.statusMessage();
    for (const Case& c : cases) {
        // Without a reviewed dry run the status line stays.
        seed(model).setSelectedIDs({"claude-cache", "codex-cache"});
        seed(model).setStatusMessage(scanned);
        c.change();
        QVERIFY2(model.selectedIDs() == c.selection, c.name);
        QVERIFY2(model.statusMessage() == scanned, c.name);

        // With one, the review ends but its report stays on show.
        seed(model).setSelectedIDs({"claude-cache", "codex-cache"});
        seed(model).setLastReport(fabricatedDryRun());
        // Equal to the seeded selection, so the review matches until the change is made.
        seed(model).setDryRunCandidateIDs(CandidateIDSet{"claude-cache", "codex-cache"});
        // Adds a protection for the change to clear, and also replaces the status line, so the
        // text checked below can only come from the change.
        model.toggleProtection("claude-cache", "/x/1");
        c.change();
        QVERIFY2(model.selectedIDs() == c.selection, c.name);
        QVERIFY2(!model.dryRunCandidateIDs(), c.name);
        QVERIFY2(model.protectedItems().empty(), c.name);
        QVERIFY2(model.lastReport().has_value(), c.name);
        QVERIFY2(!model.canClean(), c.name);
        QVERIFY2(model.statusMessage() == QStringLiteral("Selection changed. Run Dry Run again before cleaning."),
                 c.name);
    }

    // "Select All" with everything already selected still ends the review.
    model.selectAllVerifiedSafe();
    // Makes the review match the full selection, so the next call changes no ID and only the act
    // of selecting can end the review.
    seed(model).setDryRunCandidateIDs(model.selectedIDs());
    model.selectAllVerifiedSafe();
    QVERIFY(!model.dryRunCandidateIDs());
}

void AppModelScanTest::togglingProtectionKeepsTheReview() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    // Seeds take the place of a scan and a dry run, as protecting a file needs neither rows nor
    // real files.
    seed(model).setLastReport(fabricatedDryRun());
    seed(model).setDryRunCandidateIDs(CandidateIDSet{"claude-cache"});
    seed(model).setSelectedIDs({"claude-cache"});

    model.toggleProtection("claude-cache", "/x/1");
    QVERIFY(model.isProtected("claude-cache", "/x/1"));
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Protected for this cleanup only. Other files will still be cleaned."));
    // The same call as before: it protects a file that is not protected and releases one that is.
    model.toggleProtection("claude-cache", "/x/1");
    QVERIFY(!model.isProtected("claude-cache", "/x/1"));
    QCOMPARE(model.statusMessage(), QStringLiteral("File returned to this cleanup plan."));
    QVERIFY(model.dryRunCandidateIDs() == CandidateIDSet{"claude-cache"});
    QVERIFY(model.lastReport().has_value());
    QVERIFY(model.selectedIDs() == CandidateIDSet{"claude-cache"});
}

void AppModelScanTest::fileManagerActions() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    furnish(home);
    QVERIFY(scanAndWait(model));
    const QString status = model.statusMessage();

    model.revealLog();
    QCOMPARE(services.desktop->revealed, std::vector<fs::path>{MaintenanceLog::file(home.root())});
    QCOMPARE(model.statusMessage(), status);

    // A copy of the row, which is used again below after its folder has been removed.
    const CleanupCandidate review = *snapshotRow(model, "adobe-review-after-effects-disk-cache");
    model.reviewInFinder(review);
    QCOMPARE(services.desktop->opened, std::vector<fs::path>{home.path(afterEffectsCache)});
    QCOMPARE(
        model.statusMessage(),
        QStringLiteral("Opened After Effects Disk Cache in Finder for manual review. Dustlark will not delete it."));
    // Opening a location for review leaves its one file in place.
    QCOMPARE(filesBelow(home.path(afterEffectsCache)).size(), std::size_t{1});

    // Nothing took the request: no file manager, no launcher.
    services.desktop->opens = false;
    model.reviewInFinder(review);
    QCOMPARE(model.statusMessage(), QStringLiteral("Could not open After Effects Disk Cache in the file manager."));
    model.revealLog();
    QCOMPARE(model.statusMessage(), QStringLiteral("Could not open the maintenance log."));

    fs::remove_all(home.path(afterEffectsCache));
    model.reviewInFinder(review);
    // Two requests, the one that worked and the one that was refused. The third never reached the
    // desktop service, because the folder's absence is noticed first; that is also why the message
    // differs from the refusal.
    QCOMPARE(services.desktop->opened.size(), std::size_t{2});
    QCOMPARE(model.statusMessage(),
             QStringLiteral("That location is no longer present. Scan again to refresh the list."));
}

// No GUI is needed, since requests to the file manager go to a desktop service that only records
// them.
QTEST_GUILESS_MAIN(AppModelScanTest)
#include "app_model_scan_test.moc"
