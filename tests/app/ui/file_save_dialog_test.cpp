// The report export's save dialog: the real Qt file dialog, answered by typing
// a name into it while it is open.
#include "app/ui/dialogs/file_save_dialog.h"

#include "tests/support/scratch_home.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace dustlark;
using dustlark::testing::ScratchHome;
namespace fs = std::filesystem;

class FileSaveDialogTest : public QObject {
    Q_OBJECT

private slots:
    void aTypedNameWithoutEndingGetsTheDefaultSuffix_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // The suffix goes to a name without an ending: "my report" with the suffix txt is saved as
        // "my report.txt". A name with an ending keeps it, although the filter offers *.txt alone.
        QTest::newRow("no ending") << "my report"
                                   << "my report.txt";
        QTest::newRow("its own ending") << "my report.log"
                                        << "my report.log";
    }

    void aTypedNameWithoutEndingGetsTheDefaultSuffix() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        ScratchHome home;
        QString suffixShown;
        // chooseSaveLocation blocks while the dialog is open, so the answer has to be queued
        // before the call. The zero timer then fires inside the dialog's event loop, where the
        // dialog is the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Kept in the outer variable, because the comparison comes after the dialog has
            // closed.
            suffixShown = dialog->defaultSuffix();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The dialog opens with a suggested name, which would otherwise mix with the typed
            // one.
            name->clear();
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
            // A dialog that refused the name must not keep the test waiting.
            if (dialog->isVisible()) dialog->reject();
        });

        FileSaveDialog dialog;
        const std::optional<fs::path> chosen = dialog.chooseSaveLocation(
            SaveLocationRequest{QStringLiteral("Export Diagnostic Report"), QStringLiteral("Dustlark-Diagnostic.txt"),
                                QStringLiteral("Plain text (*.txt)"), QStringLiteral("txt"), true});
        QCOMPARE(suffixShown, QStringLiteral("txt"));
        QVERIFY(chosen);
        QCOMPARE(QString::fromStdString(chosen->filename().string()), saved);
    }
};

QTEST_MAIN(FileSaveDialogTest)
#include "file_save_dialog_test.moc"
