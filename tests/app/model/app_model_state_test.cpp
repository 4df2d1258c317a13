// The model's published state, its start-up from the stored settings, the
// status refresh timer and the derived values, on fabricated snapshots and
// reports where the numbers matter.
#include "app/model/app_model.h"

#include "app/model/shown_time_text.h"
#include "core/maintenance/maintenance_preferences.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/model_test_support.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

// The top of the range for byte counts; adding anything to it must stop here instead of
// overflowing.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// Only a safe row carries a removal action, and its path lies under `/nowhere`. A blocked reason
// makes a safe row unselectable, which is how the tests stand in for an application that is still
// open.
CleanupCandidate row(const std::string& id, SafetyLevel safety, std::optional<std::int64_t> bytes,
                     std::optional<std::string> blockedReason = std::nullopt) {
    return CleanupCandidate{
        id,
        id,
        "Developer tools",
        safety,
        "reason",
        "/nowhere/" + id,
        bytes,
        std::nullopt,
        safety == SafetyLevel::safe ? CleanupAction::removeDirectory("/nowhere/" + id) : CleanupAction::none(),
        true,
        std::nullopt,
        std::move(blockedReason)};
}

MaintenanceEntry entry(const std::string& candidateID, std::optional<std::int64_t> estimate,
                       std::vector<MaintenanceDetail> details = {},
                       MaintenanceEntryStatus status = MaintenanceEntryStatus::planned) {
    // Counted before the call below, because `details` is moved in the same argument list and the
    // order in which arguments are evaluated is not fixed.
    const auto count = static_cast<std::int64_t>(details.size());
    return MaintenanceEntry(candidateID, candidateID, status, "message", 0, "/nowhere/" + candidateID, "action",
                            estimate, count, std::move(details), false, true, {});
}

// The `true` marks the report as a dry run. The test for a real run flips that field afterwards,
// so everything else about the report stays equal.
MaintenanceReport dryRun(std::vector<MaintenanceEntry> entries) {
    const Date now = std::chrono::system_clock::now();
    return MaintenanceReport{now, now, true, std::move(entries), 0};
}

ScanSnapshot snapshotOf(std::vector<CleanupCandidate> candidates) {
    return ScanSnapshot{std::chrono::system_clock::now(), std::move(candidates), std::nullopt, std::nullopt};
}

}  // namespace

// Apart from the two start-up tests, the slots take home, services and model from one fixture.
// Where exact numbers matter, `seed(model)` writes fields directly, so no scan or dry run has to
// produce them. The public methods then derive their values from those fields.
class AppModelStateTest : public QObject {
    Q_OBJECT

private slots:
    void startUpLoadsTheStoredSettingsUnclamped();
    void startUpWithUnusablePreferencesShowsTheDefaults();
    void everyPublishedWriteIsAnnouncedOnce();
    void beforeTheFirstScanNothingIsSelectedOrCleanable();
    void derivedValuesIgnoreUnselectableIdentifiers();
    void selectedBytesFollowsTheMatchingDryRun();
    void byteSumsSaturate();
    void canCleanNeedsEveryCondition();
    void remainingBytesAndProtectedCount();
    void scheduleSummaryFollowsUnsavedEdits();
    void statusRefreshTimerRepeatsEveryMinute();
};

// Start-up shows stored values as they are. 0 GiB and 150 percent would be limited to 1 and 100 by
// "Save Schedule", but here they must appear unchanged, since limiting happens on saving and not
// on loading.
void AppModelStateTest::startUpLoadsTheStoredSettingsUnclamped() {
    ScratchHome home;
    {
        MaintenancePreferences preferences;
        preferences.setMinimumFreeGiB(0);
        preferences.setMaximumUsedPercent(150);
        preferences.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::friday, 7, 30));
    }
    ModelServices services;
    AppModel model(services.services());

    QVERIFY(!model.snapshot());
    QVERIFY(model.selectedIDs().empty());
    QVERIFY(!model.isWorking());
    QCOMPARE(model.statusMessage(), QStringLiteral("Ready to scan. Nothing is deleted automatically."));
    QVERIFY(!model.lastReport());
    QCOMPARE(model.minimumFreeGiB(), 0);
    QCOMPARE(model.maximumUsedPercent(), 150);
    QCOMPARE(model.scheduleWeekday(), MaintenanceWeekday::friday);
    QCOMPARE(model.scheduleTime().time().hour(), 7);
    QCOMPARE(model.scheduleTime().time().minute(), 30);
    QCOMPARE(model.scheduleTime().time().second(), 0);
    // The stored schedule has no date, so the time is shown on the current day; the weekday is
    // kept in its own field and need not match that date.
    QCOMPARE(model.scheduleTime().date(), QDate::currentDate());
    QVERIFY(model.protectedItems().empty());
    // No value at all, meaning that no dry run has been reviewed. That is a different state from
    // an empty set of identifiers.
    QVERIFY(!model.dryRunCandidateIDs());
    QVERIFY(model.feedbackSubmissionState() == FeedbackSubmissionState::idle());
    QVERIFY(!model.scheduleEnabled());
    QVERIFY(!model.scheduleNeedsApproval());
    QVERIFY(!model.scheduleDetail().isEmpty());
}

// An unusable file must neither stop start-up nor show a message: the model falls back to the
// defaults, and the next save puts a usable file in place.
void AppModelStateTest::startUpWithUnusablePreferencesShowsTheDefaults() {
    struct Case {
        const char* name;
        std::function<void(const ScratchHome&, const std::filesystem::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no preferences yet", [](const ScratchHome&, const std::filesystem::path&) {}},
        {"not JSON",
         [](const ScratchHome& home, const std::filesystem::path& file) {
             // Cut off after a readable 7. The expected threshold is 50, so nothing may be picked
             // out of a file that does not parse as a whole.
             home.writeText(std::filesystem::relative(file, home.root()), "{\"minimumFreeGiB\": 7,");
         }},
        {"a JSON array",
         [](const ScratchHome& home, const std::filesystem::path& file) {
             // Valid JSON, but not an object, so parsing succeeds and the lookup of settings by
             // name is what has to cope.
             home.writeText(std::filesystem::relative(file, home.root()), "[7, 8]");
         }},
        {"a folder in its place",
         [](const ScratchHome&, const std::filesystem::path& file) {
             // The folder has something in it, so neither a plain remove nor a rename over it
             // would succeed. The save further down still has to get its file into this place.
             std::filesystem::create_directories(file / "inside");
         }},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        // Asked for after the scratch home exists, because the path depends on the home folder.
        // Taking it from the preferences keeps the test free of a file name of its own.
        const std::filesystem::path file = MaintenancePreferences().defaults().file();
        c.spoil(home, file);
        ModelServices services;
        AppModel model(services.services());
        QVERIFY2(model.minimumFreeGiB() == 50, c.name);
        QVERIFY2(model.maximumUsedPercent() == 80, c.name);
        QVERIFY2(model.scheduleWeekday() == MaintenanceWeekday::sunday, c.name);
        QVERIFY2(model.scheduleTime().time() == QTime(10, 0), c.name);
        QVERIFY2(model.statusMessage() == AppModel::readyMessage, c.name);

        // Saving replaces what could not be read.
        model.setMinimumFreeGiB(120);
        model.saveScheduleSettings();
        QVERIFY2(model.statusMessage() == QStringLiteral("Schedule and disk-space thresholds saved."), c.name);
        QVERIFY2(MaintenancePreferences().minimumFreeGiB() == 120, c.name);
    }
}

// Walks the properties through Qt's meta-object, so a property added later is tested without a new
// line, apart from the count below.
void AppModelStateTest::everyPublishedWriteIsAnnouncedOnce() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    const QMetaObject* meta = model.metaObject();
    int published = 0;
    // Starting at the offset leaves out what is inherited from QObject, such as `objectName`.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        QVERIFY2(property.hasNotifySignal(), property.name());
        ++published;
        QSignalSpy spy(&model, property.notifySignal());
        // Writing the value it already holds is still one announcement.
        QVERIFY2(property.write(&model, property.read(&model)), property.name());
        QVERIFY2(spy.count() == 1, property.name());
        QVERIFY2(property.write(&model, property.read(&model)), property.name());
        QVERIFY2(spy.count() == 2, property.name());
    }
    // Guards the loop itself: with no properties found it would pass without testing anything.
    // Adding or removing a published property means changing this number.
    QCOMPARE(published, 15);

    // An operation announces each field it writes once.
    QSignalSpy protectedSpy(&model, &AppModel::protectedItemsChanged);
    QSignalSpy statusSpy(&model, &AppModel::statusMessageChanged);
    QSignalSpy selectionSpy(&model, &AppModel::selectedIDsChanged);
    model.toggleProtection("npm-cache", "/a");
    QCOMPARE(protectedSpy.count(), 1);
    QCOMPARE(statusSpy.count(), 1);
    // Protecting a file changes what a cleanup would leave out, not which candidates are selected.
    QCOMPARE(selectionSpy.count(), 0);
}

void AppModelStateTest::beforeTheFirstScanNothingIsSelectedOrCleanable() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    // An identifier is selected although there is no snapshot to look it up in. Every derived
    // value has to come out as empty or 0 instead of relying on a snapshot being there.
    seed(model).setSelectedIDs({"claude-cache"});
    QVERIFY(model.selectedCandidates().empty());
    QCOMPARE(model.selectedBytes(), 0);
    QCOMPARE(model.dryRunLocationCount(), 0);
    QCOMPARE(model.protectedFileCount(), 0);
    QCOMPARE(model.selectableVerifiedSafeCount(), 0);
    QCOMPARE(model.selectedVerifiedSafeCount(), 0);
    QVERIFY(!model.canClean());
}

// The selection may hold identifiers that cannot be cleaned. They stay in the set, and the derived
// values filter them out each time they are asked for.
void AppModelStateTest::derivedValuesIgnoreUnselectableIdentifiers() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    seed(model).setSnapshot(snapshotOf({
        row("a-safe", SafetyLevel::safe, 100),
        row("b-unmeasured", SafetyLevel::safe, std::nullopt),
        row("c-blocked", SafetyLevel::safe, 1000, "Close Claude to scan and clean"),
        row("d-review", SafetyLevel::review, 1000),
        row("e-protected", SafetyLevel::protected_, 1000),
        row("f-unselected", SafetyLevel::safe, 1000),
    }));
    // One identifier for each reason to be left out: blocked, review, protected, and `gone`, which
    // is not in the snapshot. `f-unselected` is the reverse, selectable but not chosen.
    const CandidateIDSet selection{"a-safe", "b-unmeasured", "c-blocked", "d-review", "e-protected", "gone"};
    seed(model).setSelectedIDs(selection);

    std::vector<std::string> ids;
    for (const CleanupCandidate& candidate : model.selectedCandidates()) ids.push_back(candidate.id);
    QCOMPARE(ids, (std::vector<std::string>{"a-safe", "b-unmeasured"}));
    // `b-unmeasured` is selected but has no size, so it adds 0 to the 100 of `a-safe`.
    QCOMPARE(model.selectedBytes(), 100);
    // Three can be selected (a, b and f) and two of them are. The blocked row is safe too but
    // counts in neither number.
    QCOMPARE(model.selectableVerifiedSafeCount(), 3);
    QCOMPARE(model.selectedVerifiedSafeCount(), 2);
    // Reading the derived values did not prune the stored selection; all six identifiers are still
    // there.
    QVERIFY(model.selectedIDs() == selection);

    // A dry run that planned only the selectable ones matches the selection.
    seed(model).setLastReport(dryRun({entry("a-safe", 100), entry("b-unmeasured", 40)}));
    seed(model).setDryRunCandidateIDs(CandidateIDSet{"a-safe", "b-unmeasured"});
    // The reviewed set holds two identifiers and the raw selection six. They match because only
    // the selectable part of the selection is compared.
    QVERIFY(model.canClean());
    QCOMPARE(model.dryRunLocationCount(), 2);
}

void AppModelStateTest::selectedBytesFollowsTheMatchingDryRun() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    seed(model).setSnapshot(snapshotOf({row("a", SafetyLevel::safe, 5000), row("b", SafetyLevel::safe, 7000)}));
    seed(model).setSelectedIDs({"a", "b"});
    // With no dry run yet, the estimates of the snapshot count: 5000 + 7000.
    QCOMPARE(model.selectedBytes(), 12000);

    seed(model).setLastReport(dryRun({
        entry("a", 300, {{"/a/1", 100, std::nullopt}, {"/a/2", 200, std::nullopt}}),
        entry("b", 400, {{"/b/1", 400, std::nullopt}}),
        entry("not-planned", 999, {{"/x/1", 50, std::nullopt}}),
    }));
    seed(model).setDryRunCandidateIDs(CandidateIDSet{"a", "b"});
    // Now the planned sizes count: 300 + 400. The 999 of `not-planned` is left out because its
    // identifier is not among the reviewed ones.
    QCOMPARE(model.selectedBytes(), 700);

    // Protected files count against the plan, from any entry of the report,
    // but only under the entry that lists them.
    model.toggleProtection("a", "/a/2");
    model.toggleProtection("not-planned", "/x/1");
    model.toggleProtection("b", "/a/1");
    // From 700 go the 200 of `/a/2` and the 50 of `/x/1`, which gives 450. `/a/1` was protected
    // under `b`, which does not list it, so its 100 stays in.
    QCOMPARE(model.selectedBytes(), 450);
    // This counts the protected pairs themselves, including the one that took nothing off the
    // size.
    QCOMPARE(model.protectedFileCount(), 3);

    // A dry run with warnings still drives the size, but cannot be cleaned.
    std::vector<MaintenanceEntry> warned;
    warned.push_back(entry("a", 300, {}, MaintenanceEntryStatus::planned));
    warned.push_back(entry("b", 400, {}, MaintenanceEntryStatus::failed));
    seed(model).setLastReport(dryRun(std::move(warned)));
    // The protections still exist, but the new entries list no files to match them with, so the
    // full 300 + 400 counts again, the failed entry included.
    QCOMPARE(model.selectedBytes(), 700);
    QVERIFY(!model.canClean());

    // Once the selection no longer matches, the candidates' estimates count.
    model.setCandidateSelected("b", false);
    // Only `a` is left, with its 5000 from the snapshot. The protected `/a/2` takes nothing off
    // here, as the sizes of single files are known from a dry run only.
    QCOMPARE(model.selectedBytes(), 5000);
}

void AppModelStateTest::byteSumsSaturate() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    seed(model).setSnapshot(snapshotOf({row("a", SafetyLevel::safe, largest - 10), row("b", SafetyLevel::safe, 100)}));
    seed(model).setSelectedIDs({"a", "b"});
    // The exact sum would lie 90 above the limit, so the result stops at the limit instead of
    // wrapping to a negative number.
    QCOMPARE(model.selectedBytes(), largest);

    seed(model).setLastReport(dryRun({
        entry("a", largest, {{"/a/1", largest, std::nullopt}}),
        entry("b", largest, {{"/b/1", 5, std::nullopt}}),
    }));
    seed(model).setDryRunCandidateIDs(CandidateIDSet{"a", "b"});
    QCOMPARE(model.selectedBytes(), largest);
    model.toggleProtection("a", "/a/1");
    model.toggleProtection("b", "/b/1");
    // Planned and protected both stop at the limit; the difference is 0.
    QCOMPARE(model.selectedBytes(), 0);
}

void AppModelStateTest::canCleanNeedsEveryCondition() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    // Sets all the fields that the cases below disturb. Run before each case, it makes sure that
    // exactly one condition is broken at a time.
    const auto ready = [&model] {
        seed(model).setIsWorking(false);
        seed(model).setSnapshot(snapshotOf({row("a", SafetyLevel::safe, 10), row("b", SafetyLevel::safe, 10)}));
        seed(model).setSelectedIDs({"a"});
        seed(model).setLastReport(dryRun({entry("a", 10)}));
        seed(model).setDryRunCandidateIDs(CandidateIDSet{"a"});
    };
    ready();
    // Without this check the cases below would prove little, since a `ready` that was itself
    // incomplete would make each of them pass.
    QVERIFY(model.canClean());

    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"working", [&] { seed(model).setIsWorking(true); }},
        {"no report", [&] { seed(model).setLastReport(std::nullopt); }},
        {"a real run",
         [&] {
             MaintenanceReport report = dryRun({entry("a", 10)});
             report.dryRun = false;
             seed(model).setLastReport(std::move(report));
         }},
        {"a partial entry",
         [&] { seed(model).setLastReport(dryRun({entry("a", 10, {}, MaintenanceEntryStatus::partial)})); }},
        {"no reviewed identifiers", [&] { seed(model).setDryRunCandidateIDs(std::nullopt); }},
        {"empty reviewed identifiers", [&] { seed(model).setDryRunCandidateIDs(CandidateIDSet{}); }},
        {"one more selected",
         [&] {
             // The dry run covered only `a`. Cleaning now would reach `b`, which nobody has
             // reviewed.
             seed(model).setSelectedIDs({"a", "b"});
         }},
        {"the selection now blocked",
         [&] {
             // The identifier stays selected and reviewed, but the new snapshot blocks it. The
             // selectable part of the selection is then empty and no longer equals the reviewed
             // set.
             seed(model).setSnapshot(snapshotOf({row("a", SafetyLevel::safe, 10, "Close Codex to scan and clean")}));
         }},
    };
    for (const Case& c : cases) {
        ready();
        c.spoil();
        QVERIFY2(!model.canClean(), c.name);
    }
}

void AppModelStateTest::remainingBytesAndProtectedCount() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    // The three files add up to 350, more than the estimate of 250. This is what lets the
    // subtraction below run past zero.
    const MaintenanceEntry listed =
        entry("a", 250, {{"/a/1", 100, std::nullopt}, {"/a/2", 200, std::nullopt}, {"/a/3", 50, std::nullopt}});
    QCOMPARE(model.remainingBytes(listed), std::optional<std::int64_t>(250));
    // An unknown estimate stays unknown. Showing 0 would claim that there is nothing to remove.
    QCOMPARE(model.remainingBytes(entry("a", std::nullopt)), std::nullopt);

    model.toggleProtection("a", "/a/1");
    // 250 less the 100 of `/a/1`.
    QCOMPARE(model.remainingBytes(listed), std::optional<std::int64_t>(150));
    // More protected than estimated: 0, never below.
    model.toggleProtection("a", "/a/2");
    // 250 less 300 would be -50.
    QCOMPARE(model.remainingBytes(listed), std::optional<std::int64_t>(0));
    // Only the pair of candidate and path counts.
    model.toggleProtection("b", "/a/3");
    QCOMPARE(model.protectedCount("a"), 2);
    QCOMPARE(model.protectedCount("b"), 1);
    QCOMPARE(model.protectedCount("c"), 0);
    QVERIFY(model.isProtected("b", "/a/3"));
    // `/a/3` is listed by the entry for `a` but was protected under `b`, so it does not count for
    // `a`.
    QVERIFY(!model.isProtected("a", "/a/3"));
}

void AppModelStateTest::scheduleSummaryFollowsUnsavedEdits() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    QCOMPARE(model.scheduleSummary(), weeklyScheduleText(WeeklySchedule()));

    model.setScheduleWeekday(MaintenanceWeekday::tuesday);
    model.setScheduleTime(QDateTime(QDate(2021, 3, 9), QTime(18, 45, 33)));
    // The 33 seconds are dropped, as a schedule holds only a weekday, an hour and a minute.
    QCOMPARE(model.scheduleSummary(), weeklyScheduleText(WeeklySchedule(MaintenanceWeekday::tuesday, 18, 45)));
    // Nothing was stored.
    QCOMPARE(MaintenancePreferences().weeklySchedule(), WeeklySchedule());

    // A time that says nothing reads as 10:00.
    model.setScheduleTime(QDateTime());
    // Only the time falls back. The weekday chosen earlier, Tuesday, is kept.
    QCOMPARE(model.scheduleSummary(), weeklyScheduleText(WeeklySchedule(MaintenanceWeekday::tuesday, 10, 0)));
}

void AppModelStateTest::statusRefreshTimerRepeatsEveryMinute() {
    ModelHome fixture;
    auto& [home, services, model] = fixture;
    // Found by its object name, so renaming the timer in the model breaks this lookup and the one
    // in the schedule tests.
    auto* timer = model.findChild<QTimer*>(QStringLiteral("statusRefreshTimer"));
    QVERIFY(timer != nullptr);
    QCOMPARE(timer->interval(), 60'000);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());

    // Each firing refreshes the three status fields together, and nothing else.
    model.setMinimumFreeGiB(999);
    QSignalSpy detail(&model, &AppModel::scheduleDetailChanged);
    QSignalSpy enabled(&model, &AppModel::scheduleEnabledChanged);
    QSignalSpy thresholds(&model, &AppModel::minimumFreeGiBChanged);
    // Changing the interval of a running timer restarts it with the new one, so the repeated
    // firing can be seen without waiting for minutes.
    timer->setInterval(5);
    QTRY_VERIFY(detail.count() >= 2);
    // Needs no wait of its own: the line above looks at the count between events, when a whole
    // firing is done and both fields have been written.
    QVERIFY(enabled.count() >= 2);
    QCOMPARE(thresholds.count(), 0);
    QCOMPARE(model.minimumFreeGiB(), 999);
}

// The model needs an event loop for its timer but no windows, so the variant with a
// QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(AppModelStateTest)
#include "app_model_state_test.moc"
