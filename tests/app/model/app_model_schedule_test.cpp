// The schedule settings of the model: thresholds and schedule stored on
// "Save Schedule", the weekly-maintenance switch registering the bundled agent
// with systemd's user manager (the real systemctl, offline, in the scratch
// home), the location and contents checks of the bundle, and the removal of
// an older registration through a launchctl stand-in (launchctl does not
// exist on this system). Local time is Berlin's throughout, so that the change
// to summer time falls on known days.
#include "app/model/app_model.h"

#include "app/model/bundle/application_bundle.h"
#include "app/model/registration/maintenance_scheduler.h"
#include "app/model/registration/systemd_user_units.h"
#include "app/model/shown_time_text.h"
#include "core/maintenance/maintenance_log.h"
#include "core/maintenance/maintenance_preferences.h"
#include "core/maintenance/preferences_lock.h"
#include "core/platform/command_environment.h"
#include "core/records/iso8601_date_text.h"
#include "tests/app/support/model_test_support.h"
#include "tests/app/support/scratch_bundle.h"
#include "tests/support/lock_holding_process.h"
#include "tests/support/time_zone_override.h"
#include "tests/support/watchdog.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace dustlark;
using namespace dustlark::testing;
namespace fs = std::filesystem;

namespace {

// The expected sentences are written out here instead of being fetched from the model, so a
// changed wording in the model fails the comparisons. The first one serves twice: as the status
// message after switching off and as the schedule detail while nothing is registered.
const QString offSentence = QStringLiteral("Weekly cleanup is off.");
const QString savedSentence = QStringLiteral("Schedule and disk-space thresholds saved.");
const QString installSentence =
    QStringLiteral("Move Dustlark to /Applications or ~/Applications before enabling weekly maintenance.");
const QString helperSentence =
    QStringLiteral("The bundled maintenance helper or service plist is missing. Install the complete app bundle.");

// The day and time come from the same `weeklyScheduleText` that the app uses, so these comparisons
// pin the words around the schedule and which schedule is named, not how a schedule is spelled.
QString activeSentence(const WeeklySchedule& schedule) {
    return QStringLiteral("Weekly cleanup is active: ") + weeklyScheduleText(schedule) + QStringLiteral(".");
}

// The bundle the running program stands for, laid out at `relative` in the
// home folder.
fs::path installBundle(const ScratchHome& home, const fs::path& relative) {
    const fs::path bundle = makeScratchBundle(home.path(relative));
    // The location is set by a static call and not on a model, so each case that makes a new home
    // calls this again, before its AppModel is built. Otherwise the model would look at the bundle
    // of the previous home.
    ApplicationBundle::setMainLocationForTesting(bundle);
    return bundle;
}

// The folder depends on the home folder and on the environment of the process, so it is worked out
// for each home. Whether this file exists is how the tests tell a registered agent from an
// unregistered one, apart from what the model claims.
fs::path timerUnit(const ScratchHome& home) {
    return SystemdUserUnits::unitsFolder(home.root(), CommandEnvironment::currentProcessEnvironment()) /
           SystemdUserUnits::timerName(MaintenanceScheduler::label);
}

// The file an older registration leaves behind. Its presence makes the model call launchctl, both
// at start-up and when weekly maintenance is switched on.
fs::path legacyRegistration(const ScratchHome& home) {
    return home.path(fs::path("Library/LaunchAgents") / MaintenanceScheduler::plistName);
}

// The date is only a carrier for the time. 29 February 2024 was a Thursday, yet a test that passes
// Wednesday expects Wednesday to be stored, so the weekday has to come from its own setter. On
// that day Berlin's clocks do not change, so every hour and minute exists.
void setEditedSchedule(AppModel& model, MaintenanceWeekday weekday, int hour, int minute) {
    model.setScheduleWeekday(weekday);
    model.setScheduleTime(QDateTime(QDate(2024, 2, 29), QTime(hour, minute)));
}

}  // namespace

// The slots share no fixture. Each builds a scratch home, installs a bundle, then makes the
// services and the model, in that order, because the model's constructor already reads the
// preferences and the registration. Stored values are read back through a separate
// MaintenancePreferences object and not through the model under test.
class AppModelScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void saveWhileOffStoresClampedSettingsOnly();
    void switchOnThenOff();
    void saveWhileOnRenewsScheduleAndAuthorization();
    void switchOnIsRefusedForAnIncompleteOrMisplacedBundle();
    void switchOnStopsWhenTheOlderRegistrationCannotBeRemoved();
    void startUpRemovesTheOlderRegistration();
    void startUpMigrationFailureIsShown();
    void unwritablePreferencesAreNotReportedAsSaved();
    void aHeldPreferencesLockIsShownAsASentence();
    void aStoredTimeThatTodaySkipsLoadsAsTheNextOne();
    void aScheduleNobodyChangedKeepsItsTimeWhateverFormTZTakes();
};

// With maintenance off, saving has to limit and store the settings while leaving the switch alone:
// no flag, no authorization time and no timer unit may appear.
void AppModelScheduleTest::saveWhileOffStoresClampedSettingsOnly() {
    struct Case {
        qint64 freeGiB, usedPercent, storedFreeGiB, storedUsedPercent;
    };
    // The accepted ranges seen here are 1 to 2000 GiB and 1 to 100 percent. 0 GiB and -4 percent
    // are raised to 1, 5000 GiB comes down to 2000 and 150 percent to 100. The last row lies
    // within both ranges and must come through as entered.
    const std::vector<Case> cases = {{0, 150, 1, 100}, {5000, -4, 2000, 1}, {120, 85, 120, 85}};
    for (const Case& c : cases) {
        ScratchHome home;
        installBundle(home, "Applications/Dustlark.app");
        ModelServices services;
        AppModel model(services.services());
        model.setMinimumFreeGiB(c.freeGiB);
        model.setMaximumUsedPercent(c.usedPercent);
        setEditedSchedule(model, MaintenanceWeekday::wednesday, 6, 45);
        // Made after the setters, because `setMinimumFreeGiB` emits this signal too and the count
        // below is meant for the save alone.
        QSignalSpy freeSpy(&model, &AppModel::minimumFreeGiBChanged);

        model.saveScheduleSettings();
        QCOMPARE(model.statusMessage(), savedSentence);
        QCOMPARE(model.minimumFreeGiB(), c.storedFreeGiB);
        QCOMPARE(model.maximumUsedPercent(), c.storedUsedPercent);
        QCOMPARE(freeSpy.count(), 1);  // written back even when unchanged
        // A new object, so that the comparisons see what was stored and not the fields the model
        // has just corrected.
        const MaintenancePreferences stored;
        QCOMPARE(stored.minimumFreeGiB(), c.storedFreeGiB);
        QCOMPARE(stored.maximumUsedPercent(), c.storedUsedPercent);
        QCOMPARE(stored.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::wednesday, 6, 45));
        QVERIFY(!stored.weeklyMaintenanceEnabled());
        // The authorization time belongs to switching on. A plain save that wrote one would record
        // a consent that was not given.
        QVERIFY(!stored.scheduleAuthorizedAt());
        QVERIFY(!fs::exists(timerUnit(home)));
        QCOMPARE(model.scheduleDetail(), offSentence);
    }
}

void AppModelScheduleTest::switchOnThenOff() {
    ScratchHome home;
    installBundle(home, "Applications/Dustlark.app");
    ModelServices services;
    AppModel model(services.services());
    // Out of range on purpose: switching on stores the thresholds with the same limits as a save,
    // so this 0 is expected as 1 further down, in the model and in the preferences.
    model.setMinimumFreeGiB(0);
    setEditedSchedule(model, MaintenanceWeekday::monday, 9, 15);
    const WeeklySchedule schedule(MaintenanceWeekday::monday, 9, 15);

    // One call has to store the settings, register the agent and refresh the published status. The
    // checks below look at each of these results: message, fields, preferences, timer unit and
    // log.
    model.setSchedule(true);
    QCOMPARE(model.statusMessage(), activeSentence(schedule));
    QVERIFY(model.scheduleEnabled());
    QVERIFY(!model.scheduleNeedsApproval());
    QCOMPARE(model.scheduleDetail(), activeSentence(schedule));
    QCOMPARE(model.minimumFreeGiB(), 1);
    {
        // Kept in a block of its own, so that the object of the same name at the end of the test
        // is a new one, made after switching off.
        const MaintenancePreferences stored;
        QVERIFY(stored.weeklyMaintenanceEnabled());
        QVERIFY(stored.scheduleAuthorizedAt());
        QCOMPARE(stored.weeklySchedule(), schedule);
        QCOMPARE(stored.minimumFreeGiB(), 1);
    }
    QVERIFY(fs::exists(timerUnit(home)));
    const std::string log = readWholeFile(MaintenanceLog::file(home.root()));
    // The log line joins two spellings of the schedule: `displayText` in the first sentence and
    // the status sentence with `weeklyScheduleText` in the second. Changing either one alone
    // breaks this search.
    QVERIFY(log.find("Bundled weekly helper requested for " + schedule.displayText() + ". " +
                     activeSentence(schedule).toStdString()) != std::string::npos);

    // The status reports the stored schedule, not the one being edited.
    setEditedSchedule(model, MaintenanceWeekday::friday, 22, 0);
    model.refreshScheduleStatus();
    QCOMPARE(model.scheduleDetail(), activeSentence(schedule));
    // The refresh must also leave the unsaved edit alone: the detail still says Monday 9:15 while
    // the edited weekday stays Friday.
    QCOMPARE(model.scheduleWeekday(), MaintenanceWeekday::friday);

    model.setSchedule(false);
    QCOMPARE(model.statusMessage(), offSentence);
    QVERIFY(!model.scheduleEnabled());
    // Switching off removes the unit file itself, so a cleared flag with the timer left on disk
    // would fail here.
    QVERIFY(!fs::exists(timerUnit(home)));
    const MaintenancePreferences stored;
    QVERIFY(!stored.weeklyMaintenanceEnabled());
    // Switching off stores the edits too.
    QCOMPARE(stored.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::friday, 22, 0));
    QVERIFY(readWholeFile(MaintenanceLog::file(home.root())).find("Weekly helper disabled.") != std::string::npos);
}

// While maintenance is on, a save also registers again. That is why the message afterwards is the
// active sentence and not the one about saved thresholds.
void AppModelScheduleTest::saveWhileOnRenewsScheduleAndAuthorization() {
    ScratchHome home;
    const fs::path bundle = installBundle(home, "Applications/Dustlark.app");
    ModelServices services;
    AppModel model(services.services());
    model.setSchedule(true);
    QVERIFY(model.scheduleEnabled());
    // Dereferencing without a check relies on the successful switch-on just before, which stores
    // an authorization time.
    const Date firstAuthorization = *MaintenancePreferences().scheduleAuthorizedAt();

    // The later comparison of the two authorization times is strict, so the clock has to move on
    // between them. Without the pause both could fall on the same stored instant.
    QTest::qWait(20);
    setEditedSchedule(model, MaintenanceWeekday::saturday, 4, 5);
    model.setMaximumUsedPercent(90);
    model.saveScheduleSettings();
    const WeeklySchedule schedule(MaintenanceWeekday::saturday, 4, 5);
    QCOMPARE(model.statusMessage(), activeSentence(schedule));
    QVERIFY(model.scheduleEnabled());
    const MaintenancePreferences stored;
    QVERIFY(stored.weeklyMaintenanceEnabled());
    QCOMPARE(stored.weeklySchedule(), schedule);
    QCOMPARE(stored.maximumUsedPercent(), 90);
    QVERIFY(*stored.scheduleAuthorizedAt() > firstAuthorization);

    // A save that cannot register again leaves weekly maintenance off.
    fs::remove(bundle / MaintenanceScheduler::agentExecutable);
    model.saveScheduleSettings();
    QCOMPARE(model.statusMessage(), helperSentence);
    QCOMPARE(model.scheduleDetail(), offSentence);
    QVERIFY(!model.scheduleEnabled());
    // Read through a new object, since `stored` was made before this failing save.
    QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
}

// Each row spoils one thing about an otherwise complete bundle and then switches on. The refusal
// must come before anything is registered, but after the edited settings are stored.
void AppModelScheduleTest::switchOnIsRefusedForAnIncompleteOrMisplacedBundle() {
    struct Case {
        const char* name;
        fs::path location;
        std::function<void(const fs::path& bundle)> spoil;
        QString message;
        QString detail;
    };
    const auto nothing = [](const fs::path&) {};
    // The first three rows break the rule on location: the bundle must sit directly in an
    // Applications folder, and the ending `.app` is compared with its case, so `Dustlark.App` is
    // refused. The other three break the contents. Only the last row expects another detail text,
    // because a missing property list also changes the status that is read, while a missing or
    // unusable agent shows only when switching on.
    const std::vector<Case> cases = {
        {"in Downloads", "Downloads/Dustlark.app", nothing, installSentence, offSentence},
        {"in a subfolder of Applications", "Applications/Tools/Dustlark.app", nothing, installSentence, offSentence},
        {"not named .app", "Applications/Dustlark.App", nothing, installSentence, offSentence},
        {"without its agent", "Applications/Dustlark.app",
         [](const fs::path& bundle) { fs::remove(bundle / MaintenanceScheduler::agentExecutable); }, helperSentence,
         offSentence},
        {"with an agent that cannot run", "Applications/Dustlark.app",
         [](const fs::path& bundle) {
             // This replaces the whole mode, which leaves the file present and readable but
             // without an execute bit. A check for mere existence would accept it; the expected
             // message is the one for a missing helper.
             fs::permissions(bundle / MaintenanceScheduler::agentExecutable,
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         helperSentence, offSentence},
        {"without the agent's property list", "Applications/Dustlark.app",
         [](const fs::path& bundle) {
             fs::remove(bundle / "Contents/Library/LaunchAgents" / MaintenanceScheduler::plistName);
         },
         helperSentence,
         QStringLiteral("The bundled maintenance service is unavailable. Install the complete app in Applications.")},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        // Spoiled before the model exists, so the status read at start-up already meets the
        // incomplete bundle.
        c.spoil(installBundle(home, c.location));
        ModelServices services;
        AppModel model(services.services());
        setEditedSchedule(model, MaintenanceWeekday::thursday, 8, 0);
        model.setMinimumFreeGiB(70);

        model.setSchedule(true);
        // QVERIFY2 is used in place of QCOMPARE because it prints the row's name on failure, which
        // a loop over a table needs.
        QVERIFY2(model.statusMessage() == c.message, c.name);
        QVERIFY2(model.scheduleDetail() == c.detail, c.name);
        QVERIFY2(!model.scheduleEnabled() && !model.scheduleNeedsApproval(), c.name);
        // Only the thresholds, the schedule and the false flag are stored.
        const MaintenancePreferences stored;
        QVERIFY2(!stored.weeklyMaintenanceEnabled(), c.name);
        QVERIFY2(!stored.scheduleAuthorizedAt(), c.name);
        QVERIFY2(stored.minimumFreeGiB() == 70, c.name);
        QVERIFY2(stored.weeklySchedule() == WeeklySchedule(MaintenanceWeekday::thursday, 8, 0), c.name);
        QVERIFY2(!fs::exists(timerUnit(home)), c.name);
    }
}

// An older registration that stays would run next to the new one, so the switch has to stop at the
// failed removal and leave maintenance off.
void AppModelScheduleTest::switchOnStopsWhenTheOlderRegistrationCannotBeRemoved() {
    ScratchHome home;
    installBundle(home, "Applications/Dustlark.app");
    ModelServices services;
    AppModel model(services.services());
    // Created after start-up, so only the switch meets it.
    home.writeText(fs::relative(legacyRegistration(home), home.root()), "<plist/>");
    MaintenanceScheduler::setLaunchctlPath(installLaunchctlStandIn(home, 0, 5));

    model.setSchedule(true);
    QCOMPARE(model.statusMessage(),
             QStringLiteral("macOS could not remove the legacy weekly schedule (launchctl status 5). Weekly "
                            "maintenance has not been enabled."));
    QCOMPARE(model.scheduleDetail(), offSentence);
    // The file stays after the failure, so a later attempt still finds the older registration.
    QVERIFY(fs::exists(legacyRegistration(home)));
    QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
    // Two calls: the query, then the removal that failed. A third would mean a retry.
    QCOMPARE(launchctlCalls(home).size(), std::size_t{2});
}

void AppModelScheduleTest::startUpRemovesTheOlderRegistration() {
    ScratchHome home;
    installBundle(home, "Applications/Dustlark.app");
    home.writeText(fs::relative(legacyRegistration(home), home.root()), "<plist/>");
    // With 113 from the query, no removal call follows, as the single recorded call below shows,
    // and the file is deleted all the same. Compare status 1 in the next test, which counts as a
    // failure.
    MaintenanceScheduler::setLaunchctlPath(installLaunchctlStandIn(home, 113, 0));
    // Set beforehand because the flag is off in a fresh home. Without this the later check for off
    // would pass even if the migration did not touch it.
    MaintenancePreferences().setWeeklyMaintenanceEnabled(true);

    ModelServices services;
    AppModel model(services.services());
    // A successful migration leaves the ready message as it is. The request to switch on again
    // goes to the log.
    QCOMPARE(model.statusMessage(), AppModel::readyMessage);
    QVERIFY(!fs::exists(legacyRegistration(home)));
    QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
    QCOMPARE(launchctlCalls(home).size(), std::size_t{1});
    QVERIFY(readWholeFile(MaintenanceLog::file(home.root()))
                .find("Legacy weekly registration removed. Re-enable weekly maintenance to authorize the bundled "
                      "service.") != std::string::npos);
}

void AppModelScheduleTest::startUpMigrationFailureIsShown() {
    ScratchHome home;
    installBundle(home, "Applications/Dustlark.app");
    home.writeText(fs::relative(legacyRegistration(home), home.root()), "<plist/>");
    // Status 1 for the query leaves open whether the registration is loaded, so start-up reports a
    // failure and keeps the file.
    MaintenanceScheduler::setLaunchctlPath(installLaunchctlStandIn(home, 1, 0));
    // Differs from the default of Sunday 10:00, so that finding it in the model proves the
    // settings were loaded after the failed migration.
    MaintenancePreferences().setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::tuesday, 13, 20));

    ModelServices services;
    AppModel model(services.services());
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Weekly maintenance needs to be re-enabled: macOS could not remove the legacy weekly "
                            "schedule (launchctl status 1). Weekly maintenance has not been enabled."));
    // Start-up went on: the settings are loaded, the status read, the timer runs.
    QCOMPARE(model.scheduleWeekday(), MaintenanceWeekday::tuesday);
    QCOMPARE(model.scheduleTime().time(), QTime(13, 20));
    QCOMPARE(model.scheduleDetail(), offSentence);
    QVERIFY(model.findChild<QTimer*>(QStringLiteral("statusRefreshTimer"))->isActive());
    QVERIFY(fs::exists(legacyRegistration(home)));
    // The full list is compared: a single query for this user's domain and no attempt at removal
    // after it failed.
    QCOMPARE(launchctlCalls(home),
             std::vector<std::string>{"print gui/" + std::to_string(::getuid()) + "/" + MaintenanceScheduler::label});
}

void AppModelScheduleTest::unwritablePreferencesAreNotReportedAsSaved() {
    ScratchHome home;
    installBundle(home, "Applications/Dustlark.app");
    // A plain file under the folder's name stops the folder from being created for any user.
    // Taking away write permission would not stop a run as root.
    home.writeText("Library/Preferences", "a file where the preferences folder belongs");
    ModelServices services;
    AppModel model(services.services());
    model.setMinimumFreeGiB(75);

    model.saveScheduleSettings();
    QCOMPARE(model.statusMessage(),
             QStringLiteral("Could not save the schedule and disk-space thresholds. Check that your preferences "
                            "folder can be written."));
    // The edit survives the failed save, so it can be saved again once the folder is usable.
    QCOMPARE(model.minimumFreeGiB(), 75);
}

// Another process holds the preferences' lock for good: "Save Schedule" and
// the switch wait for it a bounded time, then say so, and weekly
// maintenance stays as it was.
void AppModelScheduleTest::aHeldPreferencesLockIsShownAsASentence() {
    struct Case {
        const char* what;
        std::function<void(AppModel&)> operation;
    };
    const std::vector<Case> cases = {
        {"Save Schedule", [](AppModel& model) { model.saveScheduleSettings(); }},
        {"switch on", [](AppModel& model) { model.setSchedule(true); }},
        {"switch off", [](AppModel& model) { model.setSchedule(false); }},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        installBundle(home, "Applications/Dustlark.app");
        ModelServices services;
        AppModel model(services.services());
        model.setMinimumFreeGiB(75);
        // Nothing has been saved in this home yet, so the folder has to be made before the other
        // process can create and hold a lock file in it.
        home.makeFolder("Library/Preferences");
        const fs::path lock = PreferencesLock::fileFor(MaintenancePreferences().defaults().file());
        LockHoldingProcess holder(lock);

        // The operation should give up after the 5 seconds named in the message; 60 leaves room
        // for a slow machine. The last argument stops the lock holder, so that an operation
        // waiting without a bound can still return and the test fails instead of hanging.
        const bool ended = endsWithin(
            std::chrono::seconds(60), [&] { c.operation(model); }, [&] { holder.stop(); });
        QVERIFY2(ended, c.what);
        QCOMPARE(model.statusMessage(), QString::fromStdString("Could not lock the preferences: another program has "
                                                               "held " +
                                                               lock.string() + " for more than 5 seconds."));
        QCOMPARE(model.scheduleDetail(), offSentence);
        // 50 is the default, so the edited 75 did not get past the lock.
        QCOMPARE(MaintenancePreferences().minimumFreeGiB(), 50);
        QVERIFY2(!fs::exists(timerUnit(home)), c.what);
    }
}

// Sunday 02:30 is stored, a time that does not exist in Berlin on 29 March 2026. On that day the
// model shows 03:00, and saving then stores 03:00, because what is shown is what gets stored. One
// day later 02:30 exists again and goes through unchanged.
void AppModelScheduleTest::aStoredTimeThatTodaySkipsLoadsAsTheNextOne() {
    struct Case {
        const char* now;
        QDateTime loaded;
        WeeklySchedule saved;
    };
    const Case cases[] = {
        // 09:17 on the day the clocks go from 02:00 to 03:00.
        {"2026-03-29T07:17:00Z", QDateTime(QDate(2026, 3, 29), QTime(3, 0)),
         WeeklySchedule(MaintenanceWeekday::sunday, 3, 0)},
        {"2026-03-30T07:17:00Z", QDateTime(QDate(2026, 3, 30), QTime(2, 30)),
         WeeklySchedule(MaintenanceWeekday::sunday, 2, 30)},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        installBundle(home, "Applications/Dustlark.app");
        MaintenancePreferences().setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::sunday, 2, 30));
        ModelServices services;
        AppModelServices seams = services.services();
        // The model takes "today" from this function, so it has to be replaced before the services
        // are moved into the model. Capturing by reference is sound here because the array of
        // cases outlives each model.
        seams.now = [&c] { return ISO8601DateText::date(c.now).value(); };
        AppModel model(std::move(seams));
        QVERIFY2(model.scheduleTime() == c.loaded, c.now);

        model.saveScheduleSettings();
        QVERIFY2(MaintenancePreferences().weeklySchedule() == c.saved, c.now);

        // The same time typed into the card's Time field on that day.
        model.setScheduleTime(QDateTime(QDate(2026, 3, 29), QTime(10, 0)));
        model.setScheduleTime(QDateTime(QDate(2026, 3, 29), QTime(2, 30)));
        // In the second case the time was typed with the date of 29 March but is expected on 30
        // March: the model takes the clock time and puts it on its own current day.
        QVERIFY2(model.scheduleTime() == c.loaded, c.now);
        model.saveScheduleSettings();
        QVERIFY2(MaintenancePreferences().weeklySchedule() == c.saved, c.now);
    }
}

// TZ as a zoneinfo path or a POSIX rule: the shown time and the time that is
// stored come from the same clock, so launching and saving (here with only a
// threshold changed) keeps the stored Sunday 10:00, save after save.
void AppModelScheduleTest::aScheduleNobodyChangedKeepsItsTimeWhateverFormTZTakes() {
    // The same kind of zone in three notations: a path with a leading colon, a bare path and a
    // written-out rule. In the rule the sign is reversed, so `NZST-12` is 12 hours ahead of UTC.
    const char* zones[] = {":/usr/share/zoneinfo/Pacific/Auckland", "/usr/share/zoneinfo/America/New_York",
                           "NZST-12NZDT,M9.5.0,M4.1.0/3"};
    // One day on each side of the clock change: in December New Zealand has summer time and New
    // York does not, in June it is the other way round. An offset that is right for only half of
    // the year shows up on one of them.
    const char* days[] = {"2026-12-13T08:00:00Z", "2026-06-14T08:00:00Z"};
    const WeeklySchedule sunday10(MaintenanceWeekday::sunday, 10, 0);
    for (const char* zone : zones) {
        for (const char* day : days) {
            // Declared first in the loop body and so destroyed last: the zone stays in force until
            // the models and the home of this round are gone.
            const TimeZoneOverride timeZone(std::string{zone});
            const QByteArray where = QByteArray(zone) + " " + day;
            ScratchHome home;
            installBundle(home, "Applications/Dustlark.app");
            MaintenancePreferences().setWeeklySchedule(sunday10);
            // Each launch starts from what the previous one stored. If showing and storing used
            // clocks an hour apart, 10:00 would move by an hour with each save, and the error
            // would add up.
            for (int launch = 0; launch < 3; ++launch) {
                ModelServices services;
                AppModelServices seams = services.services();
                seams.now = [day] { return ISO8601DateText::date(day).value(); };
                AppModel model(std::move(seams));
                QVERIFY2(model.scheduleTime().time() == QTime(10, 0), where);
                QVERIFY2(model.scheduleSummary() == weeklyScheduleText(sunday10), where);
                // 60, 61, then 62, so each launch has a real change to save while the schedule
                // stays untouched.
                model.setMinimumFreeGiB(60 + launch);
                model.saveScheduleSettings();
                QVERIFY2(MaintenancePreferences().weeklySchedule() == sunday10, where);
                model.saveScheduleSettings();
                QVERIFY2(MaintenancePreferences().weeklySchedule() == sunday10, where);
            }
        }
    }
}

int main(int argc, char** argv) {
    // Set before the application object and any local time exist, so that Qt and the C library
    // start out with the same zone. This is why the file has its own main instead of one of Qt
    // Test's macros.
    qputenv("TZ", "Europe/Berlin");
    QCoreApplication application(argc, argv);
    AppModelScheduleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "app_model_schedule_test.moc"
