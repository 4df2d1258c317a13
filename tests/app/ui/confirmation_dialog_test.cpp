// The cleanup confirmation as it is shown: sized for its texts, with the
// style's warning icon, the destructive answer filled red and labelled white,
// Cancel as both the default and the Escape answer, and Return pressing the
// button the keyboard has moved to.
#include "app/ui/dialogs/confirmation_dialog.h"

#include "app/ui/controls/prominent_button.h"
#include "app/ui/style/system_colors.h"

#include <QApplication>
#include <QMap>
#include <QTest>

using namespace dustlark;

namespace {

const ConfirmationRequest request{
    QStringLiteral("Clean the reviewed cache selection?"),
    QStringLiteral("This selection contains 12 reviewed locations and 3 protected files. Dustlark rechecks the plan "
                   "immediately before cleanup and stops if anything changed."),
    QStringLiteral("Clean 111.6 MB"),
    QStringLiteral("Cancel"),
};

// A label shows all of its text: as tall as its wrapped lines need.
bool showsAllOfIt(const QLabel* label) {
    return label->isVisible() && label->height() >= label->heightForWidth(label->width());
}

}  // namespace

class ConfirmationDialogTest : public QObject {
    Q_OBJECT

private slots:
    void looksLikeADestructiveQuestion();
    void onlyTheDestructiveButtonConfirms_data();
    void onlyTheDestructiveButtonConfirms();
};

void ConfirmationDialogTest::looksLikeADestructiveQuestion() {
    ConfirmationDialog dialog(request);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), request.title);
    QCOMPARE(dialog.titleLabel()->text(), request.title);
    QCOMPARE(dialog.messageLabel()->text(), request.message);
    QVERIFY(showsAllOfIt(dialog.titleLabel()));
    QVERIFY(showsAllOfIt(dialog.messageLabel()));
    // Sized for the text: a few lines of it, not a narrow column of many.
    QVERIFY(dialog.messageLabel()->height() <= 5 * dialog.messageLabel()->fontMetrics().height());
    QVERIFY(dialog.width() >= 400);
    QVERIFY(!dialog.icon()->pixmap().isNull());
    QVERIFY(dialog.icon()->width() >= 32);

    QCOMPARE(dialog.confirmButton()->text(), request.confirmLabel);
    QCOMPARE(dialog.confirmButton()->fill(), SystemColors::red());
    QCOMPARE(dialog.confirmButton()->labelColor(), QColor(Qt::white));
    QCOMPARE(dialog.cancelButton()->text(), request.cancelLabel);
    QVERIFY(dialog.cancelButton()->isDefault());
    QVERIFY(!dialog.confirmButton()->isDefault());
    QCOMPARE(QApplication::focusWidget(), dialog.cancelButton());
}

void ConfirmationDialogTest::onlyTheDestructiveButtonConfirms_data() {
    // How the user answers: keys pressed in turn on whatever has the focus,
    // or a click.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Return, focus untouched") << "return" << false;
    QTest::newRow("Enter, focus untouched") << "enter" << false;
    QTest::newRow("Space, focus untouched") << "space" << false;
    QTest::newRow("Tab to Clean, Return") << "tab return" << true;
    QTest::newRow("Tab to Clean, Enter") << "tab enter" << true;
    QTest::newRow("Tab to Clean, Space") << "tab space" << true;
    QTest::newRow("Tab to Clean, Escape") << "tab escape" << false;
    QTest::newRow("Tab to Clean and back to Cancel, Return") << "tab tab return" << false;
    QTest::newRow("Cancel") << "click cancel" << false;
    QTest::newRow("Clean") << "click clean" << true;
}

void ConfirmationDialogTest::onlyTheDestructiveButtonConfirms() {
    QFETCH(QString, answer);
    QFETCH(bool, confirmed);
    ConfirmationDialog dialog(request);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.cancelButton());
    const QMap<QString, Qt::Key> keys{{"escape", Qt::Key_Escape},
                                      {"return", Qt::Key_Return},
                                      {"enter", Qt::Key_Enter},
                                      {"space", Qt::Key_Space},
                                      {"tab", Qt::Key_Tab}};
    if (answer == "click cancel") QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    if (answer == "click clean") QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    for (const QString& key : answer.split(' ')) {
        if (!keys.contains(key)) continue;
        QTest::keyClick(QApplication::focusWidget(), keys[key]);
        // The first Tab reaches the Clean button, which then answers Return
        // as the default; the next one goes back to Cancel, the default again.
        if (key == "tab") {
            QCOMPARE(dialog.confirmButton()->isDefault(), QApplication::focusWidget() == dialog.confirmButton());
            QCOMPARE(dialog.cancelButton()->isDefault(), QApplication::focusWidget() == dialog.cancelButton());
        }
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.confirmed(), confirmed);
    QCOMPARE(dialog.result(), confirmed ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

QTEST_MAIN(ConfirmationDialogTest)
#include "confirmation_dialog_test.moc"
