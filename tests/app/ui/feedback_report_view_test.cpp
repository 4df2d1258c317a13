// The feedback sheet: when "Submit Feedback" is possible, the status line for
// each submission state, the reset of that state on every edit, copy and
// export with the text as typed, the host in the privacy sentence, closing
// with "Done" or Escape, and one real submission to a local HTTPS service.
#include "app/ui/style/brand_style.h"
#include "app/ui/style/system_colors.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/feedback_test_server.h"
#include "tests/app/support/report_test_support.h"
#include "tests/app/ui/window_test_support.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

using State = FeedbackSubmissionState;

// Made before the application, which takes them among its services.
struct SheetServices {
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<ScriptedSaveLocationDialog> saveDialog = std::make_shared<ScriptedSaveLocationDialog>();
};

// The base order matters: bases are constructed as listed, and the lambda given to WindowFixture
// reads clipboard and saveDialog through this. With WindowFixture first, the lambda could run
// before those pointers exist.
struct SheetFixture : SheetServices, WindowFixture {
    explicit SheetFixture(std::optional<QUrl> endpoint = QUrl("https://feedback.example.org/api/feedback/"),
                          QList<QSslCertificate> authorities = {})
        : WindowFixture([this, endpoint, authorities](AppModelServices& modelServices) {
              modelServices.clipboard = clipboard;
              modelServices.saveDialog = saveDialog;
              // The services keep this function beyond the constructor, so it carries its own copy
              // of the address. Capturing the parameter by reference would leave it dangling once
              // the constructor returns.
              modelServices.feedback.endpoint = [endpoint] { return endpoint; };
              modelServices.feedback.additionalCertificateAuthorities = authorities;
          }) {
        seed(model()).setSnapshot(snapshotOf({}));
        showWindow();
    }

    // Opens the sheet with the Feedback button.
    FeedbackReportView* open() {
        // Goes through the real button, so the wiring from the main view to the sheet is tested as
        // well. The result is null when there is no sheet or when it did not reach the screen in
        // time; each test checks for that with QVERIFY, which cannot do its early return from a
        // function with a result.
        QTest::mouseClick(child<QPushButton>(view(), "feedbackButton"), Qt::LeftButton);
        FeedbackReportView* sheet = view().feedbackSheet();
        if (sheet != nullptr && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }
};

QPlainTextEdit* editor(const FeedbackReportView* sheet) { return child<QPlainTextEdit>(*sheet, "feedbackEditor"); }
QPushButton* sheetButton(const FeedbackReportView* sheet, const char* name) { return child<QPushButton>(*sheet, name); }

// Flips the log switch from the keyboard.
void flipLogSwitch(const FeedbackReportView* sheet) {
    // The check box needs the focus to take the key. Space toggles whatever state is there, so one
    // call on a fresh sheet turns the log off and a second would turn it on again.
    auto* logSwitch = child<QCheckBox>(*sheet, "includeRecentLog");
    logSwitch->setFocus();
    QTest::keyClick(logSwitch, Qt::Key_Space);
}

}  // namespace

// Qt Test runs the private slots in this order and calls a slot once per row of its partner ending
// in _data. Each run builds its own SheetFixture, so no submission state, text or clipboard record
// passes from one to the next.
class FeedbackReportViewTest : public QObject {
    Q_OBJECT

private slots:
    void theSheetOpensWindowModalAndFresh();
    void submitNeedsTextAndAnIdleOrFailedState_data();
    void submitNeedsTextAndAnIdleOrFailedState();
    void statusLineFollowsTheState_data();
    void statusLineFollowsTheState();
    void everyEditResetsASentOrFailedState();
    void copyAndExportTakeTheTextAsTyped();
    void aLineAppearingBelowKeepsTheEditorsHeight();
    void thePrivacySentenceNamesTheConfiguredHost();
    void aSubmissionShowsItsProgressAndItsOutcome();
};

void FeedbackReportViewTest::theSheetOpensWindowModalAndFresh() {
    SheetFixture fixture;
    // A failure is planted before the sheet exists. Without it the idle state checked below would
    // prove nothing, since the state might never have been anything else.
    seed(fixture.model()).setFeedbackSubmissionState(State::failed(QStringLiteral("Earlier failure.")));
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    QVERIFY(fixture.view().showingFeedback());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->parentWidget(), &fixture.app->window());
    QCOMPARE(fixture.model().feedbackSubmissionState(), State::idle());
    QVERIFY(editor(sheet)->toPlainText().isEmpty());
    QCOMPARE(editor(sheet)->accessibleName(), QStringLiteral("Feedback details"));
    QVERIFY(child<QCheckBox>(*sheet, "includeRecentLog")->isChecked());

    // Change both inputs from their defaults before closing, so that the second opening can show
    // that neither the draft nor the switch was kept.
    QTest::keyClicks(editor(sheet), QStringLiteral("draft"));
    flipLogSwitch(sheet);
    QVERIFY(!child<QCheckBox>(*sheet, "includeRecentLog")->isChecked());
    QTest::mouseClick(sheetButton(sheet, "doneButton"), Qt::LeftButton);
    QTRY_VERIFY(fixture.view().feedbackSheet() == nullptr);
    QVERIFY(!fixture.view().showingFeedback());

    // A new sheet keeps nothing of the last one; Escape closes it.
    sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    QVERIFY(editor(sheet)->toPlainText().isEmpty());
    QVERIFY(child<QCheckBox>(*sheet, "includeRecentLog")->isChecked());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(fixture.view().feedbackSheet() == nullptr);
}

void FeedbackReportViewTest::submitNeedsTextAndAnIdleOrFailedState_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << State::idle() << false;
    // The string is not empty, but blanks, tabs and line breaks alone count as no feedback.
    QTest::newRow("blanks and line breaks") << QStringLiteral("  \n\t \n") << State::idle() << false;
    QTest::newRow("text") << QStringLiteral("  It broke.\n") << State::idle() << true;
    // From here on the text is the same and the state alone decides. A failed submission may be
    // repeated without an edit, while a running or a completed one may not.
    QTest::newRow("failed") << QStringLiteral("It broke.") << State::failed(QStringLiteral("No.")) << true;
    QTest::newRow("submitting") << QStringLiteral("It broke.") << State::submitting() << false;
    QTest::newRow("sent") << QStringLiteral("It broke.") << State::sent() << false;
}

void FeedbackReportViewTest::submitNeedsTextAndAnIdleOrFailedState() {
    QFETCH(QString, text);
    QFETCH(State, state);
    QFETCH(bool, enabled);
    SheetFixture fixture;
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    // The text has to go in before the state. An edit puts a sent or failed state back to idle, so
    // in the other order the "sent" row would find an idle sheet with text and an enabled button.
    editor(sheet)->setPlainText(text);
    seed(fixture.model()).setFeedbackSubmissionState(state);
    QCOMPARE(sheetButton(sheet, "submitButton")->isEnabled(), enabled);
    for (const char* always : {"copyReportButton", "exportReportButton", "doneButton"}) {
        QVERIFY2(sheetButton(sheet, always)->isEnabled(), always);
    }
}

void FeedbackReportViewTest::statusLineFollowsTheState_data() {
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("colour");
    // An empty text means a hidden status line. The test returns before it looks at symbol and
    // colour, so those two columns are left empty here.
    QTest::newRow("idle") << State::idle() << QString() << QString() << QColor();
    QTest::newRow("submitting") << State::submitting() << "Submitting securely…"
                                << "lock.fill" << TextStyles::toneColor(QApplication::palette(), TextTone::secondary);
    QTest::newRow("sent") << State::sent() << "Feedback sent. Thank you!"
                          << "checkmark.circle.fill" << BrandStyle::verified();
    QTest::newRow("failed") << State::failed(QStringLiteral("Too many feedback reports were submitted recently. "
                                                            "Please wait and try again."))
                            << "Too many feedback reports were submitted recently. Please wait and try again."
                            << "exclamationmark.triangle.fill" << SystemColors::red(QApplication::palette());
}

void FeedbackReportViewTest::statusLineFollowsTheState() {
    QFETCH(State, state);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(QColor, colour);
    SheetFixture fixture;
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    seed(fixture.model()).setFeedbackSubmissionState(state);
    auto* status = child<SymbolLabel>(*sheet, "submissionStatus");
    QCOMPARE(status->isVisible(), !text.isEmpty());
    if (text.isEmpty()) return;
    QCOMPARE(status->text(), text);
    QCOMPARE(status->symbol(), symbol);
    QCOMPARE(status->textColor(), colour);
    QCOMPARE(status->symbolTint(), colour);
    // While submitting, the button gives up its own text and a separate label shows the progress
    // in its place. In the other states that label is hidden but keeps its text, which is why the
    // last check holds for every row that gets here.
    const bool submitting = state.kind() == State::Kind::submitting;
    QCOMPARE(child<QWidget>(*sheet, "submittingLabel")->isVisible(), submitting);
    QCOMPARE(shownText(sheetButton(sheet, "submitButton")), submitting ? QString() : QStringLiteral("Submit Feedback"));
    QCOMPARE(child<QLabel>(*sheet, "submittingText")->text(), QStringLiteral("Submitting…"));
}

void FeedbackReportViewTest::everyEditResetsASentOrFailedState() {
    SheetFixture fixture;
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    // With text in the editor, the button is disabled below because of the sent state and not for
    // want of feedback.
    QTest::keyClicks(editor(sheet), QStringLiteral("It broke"));

    seed(fixture.model()).setFeedbackSubmissionState(State::sent());
    QVERIFY(!sheetButton(sheet, "submitButton")->isEnabled());
    QTest::keyClick(editor(sheet), Qt::Key_Period);
    QCOMPARE(fixture.model().feedbackSubmissionState(), State::idle());
    QVERIFY(!child<SymbolLabel>(*sheet, "submissionStatus")->isVisible());
    QVERIFY(sheetButton(sheet, "submitButton")->isEnabled());

    seed(fixture.model()).setFeedbackSubmissionState(State::failed(QStringLiteral("Feedback could not be submitted.")));
    // The log switch decides what goes into the report, so flipping it counts as an edit just as
    // typing does.
    flipLogSwitch(sheet);
    QCOMPARE(fixture.model().feedbackSubmissionState(), State::idle());

    // While a submission is in flight, an edit leaves it alone.
    seed(fixture.model()).setFeedbackSubmissionState(State::submitting());
    // Backspace does change the text, but a reset to idle here would enable the button again while
    // the first request is still running.
    QTest::keyClick(editor(sheet), Qt::Key_Backspace);
    QCOMPARE(fixture.model().feedbackSubmissionState(), State::submitting());
    QCOMPARE(child<SymbolLabel>(*sheet, "submissionStatus")->text(), QStringLiteral("Submitting securely…"));
}

void FeedbackReportViewTest::copyAndExportTakeTheTextAsTyped() {
    SheetFixture fixture;
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    // Nothing written: copying still works.
    QTest::mouseClick(sheetButton(sheet, "copyReportButton"), Qt::LeftButton);
    QCOMPARE(fixture.clipboard->calls.size(), 2);
    QCOMPARE(fixture.clipboard->calls.at(0), QStringLiteral("clear"));
    QVERIFY(fixture.clipboard->calls.at(1).contains(QStringLiteral("No written feedback was provided.")));
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Diagnostic report copied. Nothing was uploaded."));
    // The sheet covers the status line, so it says so itself; an edit clears it.
    auto* outcome = child<QLabel>(*sheet, "reportOutcome");
    QVERIFY(outcome->isVisible());
    QCOMPARE(outcome->text(), QStringLiteral("Diagnostic report copied. Nothing was uploaded."));

    editor(sheet)->setPlainText(QStringLiteral("  The pip row stays at 0 B.\n"));
    // The sheet opened with the switch on, so this single flip turns the log off, and the report
    // says so in words instead of silently leaving the part out.
    flipLogSwitch(sheet);
    QTest::mouseClick(sheetButton(sheet, "copyReportButton"), Qt::LeftButton);
    const QString copied = fixture.clipboard->calls.last();
    QVERIFY(copied.contains(QStringLiteral("The pip row stays at 0 B.")));
    QVERIFY(copied.contains(QStringLiteral("Not included by the user.")));

    QTemporaryDir folder;
    const std::filesystem::path target = std::filesystem::path(folder.path().toStdString()) / "report.txt";
    // The scripted dialog answers during the click, so its file name has to be set beforehand. The
    // export is read right after the click without waiting, which relies on the file being
    // complete when the click returns.
    fixture.saveDialog->setNextFileName(target);
    QTest::mouseClick(sheetButton(sheet, "exportReportButton"), Qt::LeftButton);
    QCOMPARE(fixture.saveDialog->requests.size(), 1);
    QCOMPARE(fixture.saveDialog->requests.front().title, QStringLiteral("Export Diagnostic Report"));
    const QString exported = QString::fromStdString(readWholeFile(target));
    QVERIFY(exported.contains(QStringLiteral("The pip row stays at 0 B.")));
    QVERIFY(exported.contains(QStringLiteral("Not included by the user.")));
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Diagnostic report exported. Nothing was uploaded."));
    QCOMPARE(outcome->text(), QStringLiteral("Diagnostic report exported. Nothing was uploaded."));
    QTest::keyClick(editor(sheet), Qt::Key_Space);
    QVERIFY(!outcome->isVisible());
}

void FeedbackReportViewTest::aLineAppearingBelowKeepsTheEditorsHeight() {
    SheetFixture fixture;
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    QTest::keyClicks(editor(sheet), QStringLiteral("It broke"));
    // Measured with text but no line below the editor; the later checks compare with this height.
    const int height = editor(sheet)->height();
    QVERIFY(height >= 130);

    seed(fixture.model()).setFeedbackSubmissionState(State::failed(QStringLiteral("Feedback could not be submitted.")));
    // A new line takes effect through a layout pass in the event loop. Without this wait the
    // height could be read before that pass, and the comparison would hold even if the editor
    // shrank.
    QTest::qWait(50);
    QCOMPARE(editor(sheet)->height(), height);
    // A failure long enough to wrap, then a sent line in the larger font.
    seed(fixture.model())
        .setFeedbackSubmissionState(State::failed(QString(QStringLiteral("The service refused it. ")).repeated(8)));
    QTest::qWait(50);
    QCOMPARE(editor(sheet)->height(), height);
    seed(fixture.model()).setFeedbackSubmissionState(State::sent());
    QTest::qWait(50);
    QCOMPARE(editor(sheet)->height(), height);

    QTest::mouseClick(sheetButton(sheet, "copyReportButton"), Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(child<QLabel>(*sheet, "reportOutcome")->isVisible());
    QCOMPARE(editor(sheet)->height(), height);
}

void FeedbackReportViewTest::thePrivacySentenceNamesTheConfiguredHost() {
    // A host other than the fixture's default, so a sentence with a fixed name fails. The expected
    // text has the bare host, without scheme and path.
    SheetFixture fixture(QUrl("https://beta.dustlark.test/api/feedback/"));
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    QCOMPARE(child<QLabel>(*sheet, "privacySentence")->text(),
             QStringLiteral("Submit Feedback sends your text and the diagnostic report described above securely to "
                            "beta.dustlark.test. Nothing is sent until you press Submit Feedback."));
}

void FeedbackReportViewTest::aSubmissionShowsItsProgressAndItsOutcome() {
    QTemporaryDir certificateFolder;
    // The result is empty when the certificates could not be made, and the test then stops with a
    // message that says so. The folder is declared first and so is removed last, after the server
    // and the application have ended.
    const std::optional<TestCertificates> certificates = makeTestCertificates(certificateFolder.path());
    QVERIFY2(certificates, "the openssl command could not make the test certificates");
    FeedbackTestServer server(certificates->trusted);
    QVERIFY(server.listen());
    server.setReply(FeedbackTestServer::Reply(200, "application/json", R"({"ok":true,"id":"fb-1"})"));

    // The authority is handed to the application's feedback service so that its TLS check accepts
    // the local server's certificate. The fixture is declared after the server and therefore ends
    // before it.
    SheetFixture fixture(server.endpoint(), {certificates->authority});
    FeedbackReportView* sheet = fixture.open();
    QVERIFY(sheet != nullptr);
    QTest::keyClicks(editor(sheet), QStringLiteral("Scan took a minute."));
    QPushButton* submit = sheetButton(sheet, "submitButton");
    QTest::mouseClick(submit, Qt::LeftButton);
    // The state is read without waiting: the click itself must move the model to submitting, so a
    // second click has no chance to send again.
    QCOMPARE(fixture.model().feedbackSubmissionState(), State::submitting());
    QVERIFY(!submit->isEnabled());
    QVERIFY(child<QWidget>(*sheet, "submittingLabel")->isVisible());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Securely submitting feedback…"));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.model().feedbackSubmissionState(), State::sent(), 30'000);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(child<SymbolLabel>(*sheet, "submissionStatus")->text(), QStringLiteral("Feedback sent. Thank you!"));
    // After success the button has its words back but stays disabled, so the same report is not
    // sent twice; the space typed next counts as an edit and frees it.
    QVERIFY(!submit->isEnabled());
    QCOMPARE(shownText(submit), QStringLiteral("Submit Feedback"));
    QTest::keyClick(editor(sheet), Qt::Key_Space);
    QVERIFY(submit->isEnabled());
    QVERIFY(!child<SymbolLabel>(*sheet, "submissionStatus")->isVisible());
}

QTEST_MAIN(FeedbackReportViewTest)
#include "feedback_report_view_test.moc"
