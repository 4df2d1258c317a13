// What assistive technology reads of the window: the schedule's controls
// named by their labels, the status line named by its text as it changes,
// and one Tab stop for every control.
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/ui/window_test_support.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

// Gives an empty string when Qt has no accessible interface for the object, or when `object` is
// null, so a control that can't be read fails its comparison with the expected name instead of
// crashing the test.
QString accessibleName(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface == nullptr ? QString() : interface->text(QAccessible::Name);
}

// The control that owns a focused widget: a spin box's or time field's inner
// line, or the widget itself.
QWidget* controlOf(QWidget* widget) {
    // The walk starts at the widget itself, so a focused spin box is its own answer. QTimeEdit
    // derives from QAbstractSpinBox too, so this one cast covers number and time fields.
    for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox*>(up) != nullptr) return up;
    }
    return widget;
}

}  // namespace

class WindowAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void scheduleControlsAreNamedByTheirLabels();
    void theStatusLineIsNamedByItsText();
    void everyControlIsOneTabStop();
};

void WindowAccessibilityTest::scheduleControlsAreNamedByTheirLabels() {
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    QCOMPARE(accessibleName(child<QWidget>(fixture.view(), "dayPicker")), QStringLiteral("Day"));
    QCOMPARE(accessibleName(child<QWidget>(fixture.view(), "timePicker")), QStringLiteral("Time"));
    QCOMPARE(accessibleName(child<QWidget>(fixture.view(), "freeSpaceStepper")),
             QStringLiteral("Free space is below 50 GiB"));
    QCOMPARE(accessibleName(child<QWidget>(fixture.view(), "diskUseStepper")),
             QStringLiteral("Disk use is at least 80%"));
    // The Day list still tells its value.
    QAccessibleInterface* day = QAccessible::queryAccessibleInterface(child<QWidget>(fixture.view(), "dayPicker"));
    // Taking its name from the label must leave the rest of the combo box intact: its role, its
    // value apart from its name, and its one child.
    QCOMPARE(day->role(), QAccessible::ComboBox);
    QCOMPARE(day->text(QAccessible::Value), QStringLiteral("Sunday"));
    QCOMPARE(day->childCount(), 1);
}

void WindowAccessibilityTest::theStatusLineIsNamedByItsText() {
    WindowFixture fixture;
    LineLimitedLabel* status = fixture.view().statusLine();
    // Queried once and kept across the change below, so the second reading shows that an interface
    // a screen reader already holds follows the new text.
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(status);
    QCOMPARE(interface->role(), QAccessible::StaticText);
    QCOMPARE(interface->text(QAccessible::Name), fixture.model().statusMessage());
    seed(fixture.model()).setStatusMessage(QStringLiteral("Cleanup stopped because the caches changed."));
    QCOMPARE(interface->text(QAccessible::Name), QStringLiteral("Cleanup stopped because the caches changed."));
    // The widget's own property has to follow as well, not just what the interface answers.
    QCOMPARE(status->accessibleName(), QStringLiteral("Cleanup stopped because the caches changed."));
}

void WindowAccessibilityTest::everyControlIsOneTabStop() {
    WindowFixture fixture;
    // Seeded before the window is shown, because showing it without a snapshot starts a scan.
    seed(fixture.model()).setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1)}));
    fixture.showWindow();
    auto* first = child<QWidget>(fixture.view(), "scanButton");
    first->setFocus();
    QList<QWidget*> reached{first};
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* control = controlOf(QApplication::focusWidget());
        // Tab wraps around the window. This test comes before the duplicate check because `first`
        // is already in `reached`, and a completed round would otherwise count as a second stop.
        if (control == first) break;
        // If Tab went from the time field to its inner line, `controlOf` would give the same field
        // twice and fail here.
        QVERIFY2(!reached.contains(control), qPrintable(control->objectName() + " takes more than one Tab"));
        reached << control;
    }
    // Without these two checks, a Tab chain that returned to the scan button after a step or two
    // would pass.
    QVERIFY(reached.contains(child<QWidget>(fixture.view(), "timePicker")));
    QVERIFY(reached.contains(child<QWidget>(fixture.view(), "quitButton")));
}

QTEST_MAIN(WindowAccessibilityTest)
#include "window_accessibility_test.moc"
