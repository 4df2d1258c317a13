// The cleanup confirmation as it is shown: sized for its texts, with the
// style's warning icon, the destructive answer filled red and labelled white,
// and Cancel as both the default and the Escape answer.
#include "app/ui/dialogs/confirmation_dialog.h"

#include "app/ui/controls/prominent_button.h"
#include "app/ui/style/system_colors.h"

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
    QVERIFY(!dialog.confirmButton()->autoDefault());
}

void ConfirmationDialogTest::onlyTheDestructiveButtonConfirms_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Return") << "return" << false;
    QTest::newRow("Return on the focused Clean button") << "return on clean" << false;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Clean") << "clean" << true;
    QTest::newRow("Space on the focused Clean button") << "space on clean" << true;
}

void ConfirmationDialogTest::onlyTheDestructiveButtonConfirms() {
    QFETCH(QString, answer);
    QFETCH(bool, confirmed);
    ConfirmationDialog dialog(request);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (answer == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
    if (answer == "return") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (answer == "cancel") QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    if (answer == "clean") QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    if (answer.endsWith("on clean")) {
        dialog.confirmButton()->setFocus();
        QTest::keyClick(dialog.confirmButton(), answer.startsWith("space") ? Qt::Key_Space : Qt::Key_Return);
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.confirmed(), confirmed);
    QCOMPARE(dialog.result(), confirmed ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

QTEST_MAIN(ConfirmationDialogTest)
#include "confirmation_dialog_test.moc"
