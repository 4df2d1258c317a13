// The weekly maintenance card: badge, switch, status sentence and approval
// button for each registration state, the steppers' limits, and edits that
// reach the model at once but the stored settings only on "Save Schedule".
#include "app/model/shown_time_text.h"
#include "app/ui/style/brand_style.h"
#include "core/maintenance/maintenance_preferences.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/ui/window_test_support.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

using namespace dustlark;
using namespace dustlark::testing;

// Drives the schedule card in a window built by a fixture, with a service manager whose reported
// status a test can set and whose calls it can count. Tests seed an empty snapshot, act on one
// side (the model, the stored preferences or a widget looked up by its name) and compare the
// others. Where the service status and the stored flag are inputs, both are set before the model
// is refreshed. The declaration below lets the status enum travel as a column of the test table.
Q_DECLARE_METATYPE(dustlark::AgentServiceStatus)

namespace {

// Builds the expected text with the shared formatting function, so these tests check which
// schedule the card shows and not how a schedule is worded.
QString stored(int hour, int minute, MaintenanceWeekday weekday = MaintenanceWeekday::sunday) {
    return weeklyScheduleText(WeeklySchedule(weekday, hour, minute));
}

}  // namespace

class ScheduleCardTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row.
    void showsTheRegistrationState_data();
    void showsTheRegistrationState();
    void steppersShowTheirValueAndStopAtTheirLimits();
    void editsReachTheModelAtOnceAndTheStoreOnSave();
    void aFailedEnableReadsOffAgain();
};

void ScheduleCardTest::showsTheRegistrationState_data() {
    QTest::addColumn<AgentServiceStatus>("service");
    QTest::addColumn<bool>("storedFlag");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("badgeVerified");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("approvalButton");
    QTest::addColumn<QString>("detail");
    // The switch is already on while approval is pending; only the badge colour and the extra
    // button set this apart from the active state.
    QTest::newRow("awaiting approval") << AgentServiceStatus::requiresApproval << true << "Needs approval" << false
                                       << true << true
                                       << "Approve Dustlark in System Settings > Login Items to allow weekly "
                                          "maintenance.";
    QTest::newRow("active") << AgentServiceStatus::enabled << true << "Enabled" << true << true << false
                            << "Weekly cleanup is active: " + stored(10, 0) + ".";
    // A service that reports enabled is not enough: with the stored flag off, the card reads off.
    QTest::newRow("off") << AgentServiceStatus::enabled << false << "Off" << false << false << false
                         << "Weekly cleanup is off.";
    // The reverse of the row above: the flag is on, but without a service the switch still shows
    // off.
    QTest::newRow("unavailable") << AgentServiceStatus::notFound << true << "Off" << false << false << false
                                 << "The bundled maintenance service is unavailable. Install the complete app in "
                                    "Applications.";
}

void ScheduleCardTest::showsTheRegistrationState() {
    QFETCH(AgentServiceStatus, service);
    QFETCH(bool, storedFlag);
    QFETCH(QString, badge);
    QFETCH(bool, badgeVerified);
    QFETCH(bool, switchOn);
    QFETCH(bool, approvalButton);
    QFETCH(QString, detail);

    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    fixture.serviceManager->reported = service;
    MaintenancePreferences().setWeeklyMaintenanceEnabled(storedFlag);
    // Comes after both inputs are set, so that the card shows this row's combination of them.
    fixture.model().refreshScheduleStatus();

    ScheduleCard* card = fixture.view().dashboard()->scheduleCard();
    auto* badgeLabel = child<QLabel>(*card, "scheduleBadge");
    QCOMPARE(badgeLabel->text(), badge);
    // Comparing the match itself with the flag also checks that the other rows do not use the
    // verified colour.
    QCOMPARE(badgeLabel->palette().color(QPalette::WindowText) == BrandStyle::verified(), badgeVerified);
    QCOMPARE(child<SwitchToggle>(*card, "scheduleSwitch")->isChecked(), switchOn);
    QCOMPARE(child<QLabel>(*card, "scheduleDetail")->text(), detail);
    auto* approval = child<QPushButton>(*card, "approvalButton");
    // The window is not shown yet, so isVisible() would be false in every row; isVisibleTo() asks
    // only whether the button is hidden within the card.
    QCOMPARE(approval->isVisibleTo(card), approvalButton);
    if (approvalButton) {
        QCOMPARE(approval->text(), QStringLiteral("Open Login Items Settings"));
        fixture.showWindow();
        QTest::mouseClick(approval, Qt::LeftButton);
        QCOMPARE(fixture.serviceManager->approvalSettingsOpened, 1);
    }
    // The summary is the same in every row: it describes the schedule, whether or not maintenance
    // is on.
    QCOMPARE(child<QLabel>(*card, "scheduleSummary")->text(),
             stored(10, 0) + "; runs only when a disk-space threshold is crossed.");
}

void ScheduleCardTest::steppersShowTheirValueAndStopAtTheirLimits() {
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    ScheduleCard* card = fixture.view().dashboard()->scheduleCard();
    auto* freeSpace = child<QSpinBox>(*card, "freeSpaceStepper");
    auto* diskUse = child<QSpinBox>(*card, "diskUseStepper");
    QCOMPARE(freeSpace->text(), QStringLiteral("Free space is below 50 GiB"));
    QCOMPARE(diskUse->text(), QStringLiteral("Disk use is at least 80%"));
    QCOMPARE(freeSpace->accessibleName(), QStringLiteral("Free space is below 50 GiB"));

    // Member pointers let one loop run both steppers; `up` tells which end of the range `value`
    // is.
    struct Limit {
        QSpinBox* stepper;
        void (AppModel::*set)(qint64);
        qint64 (AppModel::*read)() const;
        qint64 value;
        bool up;
    };
    for (const Limit& limit :
         {Limit{freeSpace, &AppModel::setMinimumFreeGiB, &AppModel::minimumFreeGiB, 2000, true},
          Limit{freeSpace, &AppModel::setMinimumFreeGiB, &AppModel::minimumFreeGiB, 1, false},
          Limit{diskUse, &AppModel::setMaximumUsedPercent, &AppModel::maximumUsedPercent, 100, true},
          Limit{diskUse, &AppModel::setMaximumUsedPercent, &AppModel::maximumUsedPercent, 1, false}}) {
        (fixture.model().*limit.set)(limit.value);
        // A step past the limit must change nothing: from 2000 up stays 2000, from 1 down stays 1.
        limit.stepper->stepBy(limit.up ? 1 : -1);
        QCOMPARE((fixture.model().*limit.read)(), limit.value);
        // A step back must still work, giving 1999 from 2000 and 2 from 1, so the stepper is not
        // merely stuck.
        limit.stepper->stepBy(limit.up ? -1 : 1);
        QCOMPARE((fixture.model().*limit.read)(), limit.value + (limit.up ? -1 : 1));
    }

    // A stored value outside the offered range shows as stored; a step moves
    // it into the range, and it does not leave it again.
    fixture.model().setMinimumFreeGiB(0);
    // QSpinBox clamps a value to its range, so with a fixed minimum of 1 this would read 1 and
    // hide what is stored.
    QCOMPARE(freeSpace->text(), QStringLiteral("Free space is below 0 GiB"));
    freeSpace->stepBy(1);
    QCOMPARE(fixture.model().minimumFreeGiB(), 1);
    // Had the range stayed open down to 0 after the first step, this would return to 0.
    freeSpace->stepBy(-1);
    QCOMPARE(fixture.model().minimumFreeGiB(), 1);
}

void ScheduleCardTest::editsReachTheModelAtOnceAndTheStoreOnSave() {
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    fixture.showWindow();
    ScheduleCard* card = fixture.view().dashboard()->scheduleCard();
    auto* day = child<QComboBox>(*card, "dayPicker");
    auto* time = child<QTimeEdit>(*card, "timePicker");
    auto* summary = child<QLabel>(*card, "scheduleSummary");
    QCOMPARE(day->count(), 7);
    QCOMPARE(day->itemText(0), QStringLiteral("Monday"));
    QCOMPARE(day->currentText(), QStringLiteral("Sunday"));

    day->setFocus();
    // Home picks the first entry, Monday, by the path a user's key takes.
    QTest::keyClick(day, Qt::Key_Home);
    QCOMPARE(fixture.model().scheduleWeekday(), MaintenanceWeekday::monday);
    time->setTime(QTime(7, 30));
    QCOMPARE(summary->text(),
             stored(7, 30, MaintenanceWeekday::monday) + "; runs only when a disk-space threshold is crossed.");
    // A fresh preferences object reads the store, which must still hold the default schedule after
    // both edits.
    QCOMPARE(MaintenancePreferences().weeklySchedule(), WeeklySchedule());

    QTest::mouseClick(child<QPushButton>(*card, "saveScheduleButton"), Qt::LeftButton);
    QCOMPARE(MaintenancePreferences().weeklySchedule(), WeeklySchedule(MaintenanceWeekday::monday, 7, 30));
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Schedule and disk-space thresholds saved."));
    // Saving the schedule does not switch maintenance on.
    QCOMPARE(child<QLabel>(*card, "scheduleDetail")->text(), QStringLiteral("Weekly cleanup is off."));
}

void ScheduleCardTest::aFailedEnableReadsOffAgain() {
    // The test program does not sit in an Applications folder, so enabling
    // is refused before anything is registered.
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    fixture.showWindow();
    auto* toggle = child<SwitchToggle>(*fixture.view().dashboard()->scheduleCard(), "scheduleSwitch");
    QCOMPARE(toggle->accessibleName(), QStringLiteral("Enabled"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The click alone would leave the switch on; after the refusal it has to follow the real state
    // again.
    QVERIFY(!toggle->isChecked());
    QCOMPARE(fixture.view().statusLine()->text(),
             QStringLiteral("Move Dustlark to /Applications or ~/Applications before enabling weekly maintenance."));
    // No registration was tried, so the refusal came before the service manager was asked.
    QCOMPARE(fixture.serviceManager->registrations, 0);
    // The flag must stay off in the store too, or a later refresh could read it as enabled.
    QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
}

// Supplies main() with an application object; the moc output is included after it because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(ScheduleCardTest)
#include "schedule_card_test.moc"
