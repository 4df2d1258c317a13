// The window and its entry: the title, the first scan when the window opens,
// the enabling rules and help texts of the header, footer and "Maintenance"
// menu as the model's state changes, the status line's two-line limit, the
// cleanup confirmation with both answers, the Reports menu and the status
// refresh when the application becomes active.
#include "app/model/bundle/app_release.h"
#include "core/maintenance/maintenance_log.h"
#include "core/maintenance/maintenance_preferences.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/support/report_test_support.h"
#include "tests/app/ui/window_test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

// Three verified-safe caches "a", "b", "c" of 1 MB each, all selected, and a
// successful dry run of them: "Clean Now" is possible.
void holdReviewedDryRun(AppModel& model, std::vector<std::int64_t> estimates = {1'000'000, 1'000'000, 1'000'000}) {
    // The rows, the report entries and the id set are filled in step, one of each per estimate, so
    // the snapshot, the report and the selection describe the same candidates.
    std::vector<CleanupCandidate> rows;
    std::vector<MaintenanceEntry> entries;
    CandidateIDSet ids;
    for (std::size_t index = 0; index < estimates.size(); ++index) {
        // Makes a one-letter id from the index: 0 gives "a", 2 gives "c", and the twelve estimates
        // used by the scrolling test end at "l". More than 26 estimates would run past the
        // letters.
        const std::string id(1, static_cast<char>('a' + index));
        rows.push_back(candidate(id, SafetyLevel::safe, estimates[index]));
        // Each entry holds a single file, "/c/" plus the id, that carries the whole estimate.
        // Protecting that one file therefore takes the candidate's full size out of the cleanup,
        // which the "singular" confirmation row relies on.
        entries.push_back(entryOf({.candidateID = id,
                                   .estimate = estimates[index],
                                   .fileCount = 1,
                                   .details = {file("/c/" + id, estimates[index])}}));
        ids.insert(id);
    }
    seed(model).setSnapshot(snapshotOf(rows));
    seed(model).setSelectedIDs(ids);
    seed(model).setLastReport(reportOf(true, std::move(entries)));
    // The dry run's ids must equal the current selection. As soon as the two differ, "Clean Now"
    // is disabled, as the selection test below shows by unticking one row.
    seed(model).setDryRunCandidateIDs(ids);
}

QPushButton* button(const WindowFixture& fixture, const char* name) { return child<QPushButton>(fixture.view(), name); }

// The Alt+letter of every control below `root` that would show when `root`
// shows, with the text that carries it; menu titles count too.
QList<std::pair<QKeySequence, QString>> accelerators(QWidget& root) {
    // `root` has to be a window itself. The filter below compares each widget's window with it, so
    // an embedded widget passed as `root` would give an empty list.
    QList<std::pair<QKeySequence, QString>> found;
    // `mnemonic` gives an empty sequence for a text without a marked letter, so such texts are
    // dropped here. A text like "&Quit" is noted as Alt+Q.
    auto note = [&found](const QString& text) {
        if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty()) found.push_back({key, text});
    };
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // `isVisibleTo` asks whether the widget would show together with `root`, so the check also
        // works on a window that was never opened. The second condition leaves out children that
        // are windows of their own, such as popup menus, whose letters do not compete with those
        // of `root`.
        if (!widget->isVisibleTo(&root) || widget->window() != &root) continue;
        if (auto* pressable = qobject_cast<QAbstractButton*>(widget)) note(pressable->text());
        // A label's marked letter acts as a shortcut only when the label has a buddy to pass the
        // focus to. Without one the ampersand is plain text and must not count.
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->buddy() != nullptr)
            note(label->text());
        // Menu titles are actions, not child widgets, so the loop over the widgets would miss
        // them. Entries inside the menus are not collected.
        if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : bar->actions()) note(action->text());
        }
    }
    return found;
}

// A failing check returns from this helper only, not from the test that called it. The test is
// still marked as failed, but it goes on to its next statement.
void expectUniqueAccelerators(QWidget& root) {
    const auto found = accelerators(root);
    // Without this check an empty list would pass, since the loops below would then compare
    // nothing.
    QVERIFY(!found.isEmpty());
    for (qsizetype first = 0; first < found.size(); ++first) {
        // Starting after `first` compares each pair once and never an entry with itself. For three
        // entries the pairs are 0-1, 0-2 and 1-2.
        for (qsizetype second = first + 1; second < found.size(); ++second) {
            QVERIFY2(found[first].first != found[second].first,
                     qPrintable(found[first].second + QStringLiteral(" / ") + found[second].second));
        }
    }
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// `_data` to supply the rows for the test of the same name. Each test builds its own
// `WindowFixture`, but the scripted answer and the last request of `MessageBox` are static and
// carry over from one test to the next.
class ContentViewTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowIsTitledWithTheReleaseAndScansOnceWhenFirstShown();
    void controlsFollowTheModel_data();
    void controlsFollowTheModel();
    void changingTheSelectionAfterADryRunDisablesCleanNow();
    void theStatusLineIsCutAfterTwoLines();
    void cleanupConfirmationTexts_data();
    void cleanupConfirmationTexts();
    void onlyTheDestructiveAnswerCleans();
    void maintenanceMenuOffersNoNewWindow();
    void reportsMenuExportsTheReportAndShowsTheLog();
    void becomingActiveRefreshesTheWeeklyStatus();
    void tabMovesInReadingOrder();
    void everyAcceleratorIsUniqueInEachState();
    void keyboardFocusScrollsItsControlIntoView();
};

void ContentViewTest::theWindowIsTitledWithTheReleaseAndScansOnceWhenFirstShown() {
    WindowFixture fixture;
    QCOMPARE(fixture.app->window().windowTitle(), AppRelease::displayTitle());
    QCOMPARE(child<QLabel>(fixture.view(), "windowTitle")->text(), AppRelease::displayTitle());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Ready to scan. Nothing is deleted automatically."));
    // The body is a stack of pages: the welcome page stays in front until the first scan has
    // produced something for the dashboard to show.
    auto* body = child<QStackedWidget>(fixture.view(), "windowBody");
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("welcome"));

    fixture.showWindow();
    // The busy state and its message have to be checked before waiting, because once the model is
    // idle the line already holds the "Scan updated at" text.
    QVERIFY(fixture.model().isWorking());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Scanning known AI and developer cache locations…"));
    QVERIFY(waitUntilIdle(fixture.model()));
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("dashboardScrollArea"));
    // Only the start is compared because the rest of the line changes from run to run.
    QVERIFY(fixture.view().statusLine()->text().startsWith("Scan updated at "));

    // Showing the window again after a scan does not scan again.
    seed(fixture.model()).setStatusMessage(QStringLiteral("unchanged"));
    // The marker text set above is what exposes a second scan: starting one would replace it with
    // the "Scanning known AI…" message, even if the scan had ended before the check.
    fixture.app->window().hide();
    fixture.app->window().show();
    QVERIFY(!fixture.model().isWorking());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("unchanged"));
}

void ContentViewTest::controlsFollowTheModel_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("scanEnabled");
    QTest::addColumn<bool>("dryRunEnabled");
    QTest::addColumn<bool>("cleanEnabled");
    QTest::newRow("nothing selected") << "nothing selected" << true << false << false;
    // Neither kind counts as a selection that can be cleaned: "b" is safe but blocked by a reason,
    // and "c" is for review only. Holding their ids in the model therefore leaves the dry run
    // disabled.
    QTest::newRow("only blocked or review selected") << "unselectable" << true << false << false;
    // Compared with the next row, this one shows that a valid selection allows a dry run but not a
    // cleanup. Only a dry run of that selection adds the cleanup.
    QTest::newRow("safe caches selected") << "selected" << true << true << false;
    QTest::newRow("reviewed dry run") << "reviewed" << true << true << true;
    QTest::newRow("working") << "working" << false << false << false;
}

void ContentViewTest::controlsFollowTheModel() {
    QFETCH(QString, state);
    QFETCH(bool, scanEnabled);
    QFETCH(bool, dryRunEnabled);
    QFETCH(bool, cleanEnabled);

    WindowFixture fixture;
    AppModel& model = fixture.model();
    // The third argument of "b" is a reason that blocks it although its level is safe. The
    // "reviewed" and "working" states replace this snapshot with the one from
    // `holdReviewedDryRun`.
    seed(model).setSnapshot(
        snapshotOf({candidate("a", SafetyLevel::safe, 1), candidate("b", SafetyLevel::safe, 2, "Quit it."),
                    candidate("c", SafetyLevel::review, 3)}));
    if (state == "unselectable") seed(model).setSelectedIDs({"b", "c"});
    if (state == "selected") seed(model).setSelectedIDs({"a"});
    // "working" starts from the fully reviewed state, where every button would be enabled. The
    // busy flag alone is then what turns scan, dry run and cleanup off.
    if (state == "reviewed" || state == "working") holdReviewedDryRun(model);
    if (state == "working") seed(model).setIsWorking(true);

    QCOMPARE(button(fixture, "scanButton")->isEnabled(), scanEnabled);
    // The button and the menu action are separate controls for one command, so both are checked
    // against the same expected value.
    QCOMPARE(fixture.app->scanAction()->isEnabled(), scanEnabled);
    QCOMPARE(button(fixture, "dryRunButton")->isEnabled(), dryRunEnabled);
    QCOMPARE(fixture.app->dryRunAction()->isEnabled(), dryRunEnabled);
    QCOMPARE(button(fixture, "cleanButton")->isEnabled(), cleanEnabled);
    // The help text follows the enabled state and not the cause, so the "working" row expects the
    // request for a dry run although a reviewed one is held.
    QCOMPARE(button(fixture, "cleanButton")->toolTip(),
             cleanEnabled ? QStringLiteral("Recheck and clean the reviewed dry-run selection")
                          : QStringLiteral("Run Dry Run for the current selection before cleaning"));
    // The window is never opened in this test, so `isVisible` would be false in each state.
    // `isVisibleTo` reads the indicator's own setting instead.
    QCOMPARE(child<BusyIndicator>(fixture.view(), "busyIndicator")->isVisibleTo(&fixture.view()), state == "working");
    // These three must stay usable in each state of the table, including while work is running.
    for (const char* always : {"feedbackButton", "reportsButton", "quitButton"}) {
        QVERIFY2(button(fixture, always)->isEnabled(), always);
    }

    // The fixed help texts.
    QCOMPARE(button(fixture, "scanButton")->toolTip(), QStringLiteral("Scan verified cache locations again"));
    QCOMPARE(button(fixture, "feedbackButton")->toolTip(),
             QStringLiteral("Write feedback, export diagnostics, or share a report"));
    QCOMPARE(button(fixture, "dryRunButton")->toolTip(), QStringLiteral("Preview the selected cleanup plan"));
    QCOMPARE(button(fixture, "quitButton")->toolTip(), QStringLiteral("Quit Dustlark completely"));
    QVERIFY(button(fixture, "reportsButton")->toolTip().isEmpty());
}

void ContentViewTest::changingTheSelectionAfterADryRunDisablesCleanNow() {
    WindowFixture fixture;
    holdReviewedDryRun(fixture.model());
    // Confirms the starting point. If the button were disabled from the beginning, the check after
    // the click would prove nothing.
    QVERIFY(button(fixture, "cleanButton")->isEnabled());
    fixture.showWindow();
    // The box of "b" is ticked, so the click removes it and leaves "a" and "c" selected. That no
    // longer matches the dry run over "a", "b" and "c".
    QTest::mouseClick(fixture.view().dashboard()->verifiedSafeSection()->row("b")->checkBox(), Qt::LeftButton);
    QVERIFY(!button(fixture, "cleanButton")->isEnabled());
    QCOMPARE(fixture.view().statusLine()->text(),
             QStringLiteral("Selection changed. Run Dry Run again before cleaning."));
    QCOMPARE(button(fixture, "cleanButton")->toolTip(),
             QStringLiteral("Run Dry Run for the current selection before cleaning"));
}

void ContentViewTest::theStatusLineIsCutAfterTwoLines() {
    WindowFixture fixture;
    // The model gets a snapshot before the window opens, because opening without one starts the
    // first scan, and its messages would overwrite the ones set below.
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    fixture.showWindow();
    LineLimitedLabel* status = fixture.view().statusLine();

    const QString shortMessage = QStringLiteral("Cleanup finished successfully.");
    seed(fixture.model()).setStatusMessage(shortMessage);
    QCOMPARE(status->visibleLines(), QStringList{shortMessage});

    QString longMessage;
    // Eighty numbered words, "word0" to "word79", let the checks tell which end was cut. The space
    // after the last one is trimmed before use.
    for (int word = 0; word < 80; ++word) longMessage += QStringLiteral("word%1 ").arg(word);
    seed(fixture.model()).setStatusMessage(longMessage.trimmed());
    // Lets pending events run, so that the label has settled before its lines are read.
    QTest::qWait(0);
    const QStringList lines = status->visibleLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith("word0 word1"));
    // 0x2026 is the ellipsis character. It has to end the second line, as the sign that text was
    // left out.
    QVERIFY(lines.at(1).endsWith(QChar(0x2026)));
    QVERIFY(!lines.join(' ').contains("word79"));
    // The cut affects only what is drawn: the accessible name keeps the whole message for screen
    // readers.
    QCOMPARE(status->accessibleName(), longMessage.trimmed());
    QCOMPARE(status->height(), 2 * QFontMetrics(status->font()).lineSpacing());
}

void ContentViewTest::cleanupConfirmationTexts_data() {
    QTest::addColumn<std::vector<std::int64_t>>("estimates");
    QTest::addColumn<int>("protectedFiles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("confirm");
    const QString recheck = QStringLiteral(
        ". Dustlark rechecks the plan immediately before cleanup and stops if anything "
        "changed.");
    // The one file of "a" holds all 2,000,000 bytes and is protected, so nothing is left to clean
    // and the button reads "0 B". The location itself still counts as reviewed.
    QTest::newRow("singular") << std::vector<std::int64_t>{2'000'000} << 1
                              << "This selection contains 1 reviewed location and 1 protected file" + recheck
                              << "Clean 0 B";
    // Adds up 1,000,000 + 200,000 + 1,000,000 = 2,200,000 bytes, shown in decimal units as "2.2
    // MB". Zero protected files takes the plural form.
    QTest::newRow("plural") << std::vector<std::int64_t>{1'000'000, 200'000, 1'000'000} << 0
                            << "This selection contains 3 reviewed locations and 0 protected files" + recheck
                            << "Clean 2.2 MB";
    QTest::newRow("zero total") << std::vector<std::int64_t>{0, 0} << 2
                                << "This selection contains 2 reviewed locations and 2 protected files" + recheck
                                << "Clean 0 B";
}

void ContentViewTest::cleanupConfirmationTexts() {
    QFETCH(std::vector<std::int64_t>, estimates);
    QFETCH(int, protectedFiles);
    QFETCH(QString, message);
    QFETCH(QString, confirm);

    WindowFixture fixture;
    holdReviewedDryRun(fixture.model(), estimates);
    // Protecting the first files of "a" (the singular row protects all 2 MB).
    ProtectedCleanupItemSet items;
    // Index 0 protects the file listed in the report entry of "a"; a later index adds "/c/other",
    // which no entry lists but the message still counts. The set drops duplicates, so a row asking
    // for more than two files would still get two.
    for (int index = 0; index < protectedFiles; ++index) items.insert({"a", index == 0 ? "/c/a" : "/c/other"});
    seed(fixture.model()).setProtectedItems(items);
    fixture.showWindow();

    // The last request outlives a single test, so it is cleared first. Otherwise a click that asks
    // nothing could pass on the request left by an earlier row.
    MessageBox::clearLastRequest();
    // The answer must be set before the click, because the question is asked and answered within
    // it. Cancelling keeps this test to the texts and starts no cleanup.
    MessageBox::setNextAnswer(MessageBox::Answer::cancelled);
    QTest::mouseClick(button(fixture, "cleanButton"), Qt::LeftButton);
    const std::optional<ConfirmationRequest> asked = MessageBox::lastRequest();
    // Ends the test here when nothing was asked, before the empty optional is read below.
    QVERIFY(asked.has_value());
    QCOMPARE(asked->title, QStringLiteral("Clean the reviewed cache selection?"));
    QCOMPARE(asked->message, message);
    QCOMPARE(asked->confirmLabel, confirm);
    QCOMPARE(asked->cancelLabel, QStringLiteral("Cancel"));
}

void ContentViewTest::onlyTheDestructiveAnswerCleans() {
    WindowFixture fixture;
    holdReviewedDryRun(fixture.model());
    seed(fixture.model()).setStatusMessage(QStringLiteral("Dry run passed."));
    fixture.showWindow();

    MessageBox::setNextAnswer(MessageBox::Answer::cancelled);
    QTest::mouseClick(button(fixture, "cleanButton"), Qt::LeftButton);
    QVERIFY(!fixture.view().showingCleanupConfirmation());
    QVERIFY(!fixture.model().isWorking());
    // The text set before the window opened is still there, so neither showing the window nor
    // cancelling wrote a status message.
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Dry run passed."));
    // Cancelling does not use up the dry run: the same selection can be confirmed later without a
    // new one, which the second click below depends on.
    QVERIFY(fixture.model().canClean());

    // The reviewed caches do not exist in the scratch home, so the verified
    // cleanup stops at its fresh scan: proof that it ran, deleting nothing.
    MessageBox::setNextAnswer(MessageBox::Answer::confirmed);
    QTest::mouseClick(button(fixture, "cleanButton"), Qt::LeftButton);
    QVERIFY(!fixture.view().showingCleanupConfirmation());
    // The cleanup goes on after the click has returned, so the busy state and its message can be
    // seen here, before the wait.
    QVERIFY(fixture.model().isWorking());
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Cleaning selected verified-safe caches…"));
    QVERIFY(!button(fixture, "cleanButton")->isEnabled());
    QVERIFY(waitUntilIdle(fixture.model()));
    QCOMPARE(fixture.view().statusLine()->text(),
             QStringLiteral("A selected cache is no longer available or safe. Run Dry Run again."));
}

void ContentViewTest::maintenanceMenuOffersNoNewWindow() {
    WindowFixture fixture;
    const QList<QAction*> menus = fixture.app->window().menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    // The ampersand marks the shortcut letter. Removing it keeps the check independent of which
    // letter is chosen.
    QCOMPARE(QString(menus.at(0)->text()).remove('&'), QStringLiteral("Maintenance"));
    const QList<QAction*> items = menus.at(0)->menu()->actions();
    QCOMPARE(items.size(), 2);
    // The menu holds the same action object that `scanAction` returns, so enabling or disabling
    // that action also covers the menu entry.
    QCOMPARE(items.at(0), fixture.app->scanAction());
    QCOMPARE(items.at(0)->text(), QStringLiteral("Scan Again"));
    QCOMPARE(items.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    QCOMPARE(items.at(1)->text(), QStringLiteral("Dry Run Selected"));
    QVERIFY(items.at(1)->shortcut().isEmpty());

    // Ctrl+R scans; while the scan runs it is disabled and does nothing.
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    fixture.showWindow();
    QTest::keyClick(&fixture.app->window(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(fixture.model().isWorking());
    QVERIFY(!fixture.app->scanAction()->isEnabled());
    QVERIFY(waitUntilIdle(fixture.model()));
    QVERIFY(fixture.app->scanAction()->isEnabled());
    // The list of top-level widgets also holds hidden ones such as closed menus, so only the
    // visible ones are counted. Exactly one may remain: the main window.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](const QWidget* widget) { return widget->isVisible() && widget->isWindow(); }),
             1);
}

void ContentViewTest::reportsMenuExportsTheReportAndShowsTheLog() {
    // The test keeps its own pointer to the dialog that it hands to the services, so that it can
    // still choose the file name after the fixture has been built.
    const auto saveDialog = std::make_shared<ScriptedSaveLocationDialog>();
    WindowFixture fixture([&saveDialog](AppModelServices& services) { services.saveDialog = saveDialog; });
    QMenu* reports = button(fixture, "reportsButton")->menu();
    QVERIFY(reports != nullptr);
    const QList<QAction*> entries = reports->actions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("Export Diagnostic Report…"));
    QCOMPARE(entries.at(1)->text(), QStringLiteral("Show Maintenance Log"));
    const std::filesystem::path log = MaintenanceLog::file(fixture.home.root());
    entries.at(1)->trigger();
    // The desktop double collects each revealed path in order and is not cleared, which is why the
    // last check of this test expects the log first and then the exported file.
    QCOMPARE(fixture.services.desktop->revealed, std::vector<std::filesystem::path>{log});

    // The export: no written feedback, the recent log included.
    const std::filesystem::path target = fixture.home.path("report.txt");
    // The name must be set before the action is triggered, as the export asks for it and writes
    // the file during that call. The file is read right afterwards.
    saveDialog->setNextFileName(target);
    entries.at(0)->trigger();
    const QString report = QString::fromStdString(readWholeFile(target));
    QVERIFY(report.contains(QStringLiteral("No written feedback was provided.")));
    QVERIFY(report.contains(QStringLiteral("Recent Maintenance Log Summary")));
    QVERIFY(!report.contains(QStringLiteral("Not included by the user.")));
    QCOMPARE(fixture.services.desktop->revealed, (std::vector<std::filesystem::path>{log, target}));
}

void ContentViewTest::becomingActiveRefreshesTheWeeklyStatus() {
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({}));
    auto* detail = child<QLabel>(*fixture.view().dashboard()->scheduleCard(), "scheduleDetail");
    QCOMPARE(detail->text(), QStringLiteral("Weekly cleanup is off."));
    // The user approved the agent elsewhere meanwhile.
    fixture.serviceManager->reported = AgentServiceStatus::requiresApproval;
    // The preference is written directly and not through the model, so the card cannot know of it
    // yet and still shows the old text.
    MaintenancePreferences().setWeeklyMaintenanceEnabled(true);
    // The inactive state is sent first to show that a change of state alone does not refresh the
    // card. Only becoming active does.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(detail->text(), QStringLiteral("Weekly cleanup is off."));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(detail->text(),
             QStringLiteral("Approve Dustlark in System Settings > Login Items to allow weekly maintenance."));
    QVERIFY(fixture.model().scheduleNeedsApproval());
}

void ContentViewTest::tabMovesInReadingOrder() {
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1)}));
    fixture.showWindow();
    // Rows and results made after the window opened still come before the footer.
    holdReviewedDryRun(fixture.model());
    ResultsEntryRow* entry = fixture.view().dashboard()->resultsSection()->entryRow("b");
    // Opening "b" adds its file row, and with it a protect button, to the tab order. The closed
    // entries "a" and "c" offer only their toggle buttons.
    entry->disclosure()->setExpanded(true);
    QTest::qWait(0);

    CandidateSection* safe = fixture.view().dashboard()->verifiedSafeSection();
    const QList<QWidget*> expected{
        button(fixture, "scanButton"),
        child<QWidget>(fixture.view(), "scheduleSwitch"),
        child<QWidget>(fixture.view(), "dayPicker"),
        child<QWidget>(fixture.view(), "saveScheduleButton"),
        child<QWidget>(fixture.view(), "diskUseStepper"),
        child<QWidget>(*safe, "selectAllButton"),
        safe->row("a")->checkBox(),
        safe->row("b")->checkBox(),
        safe->row("c")->checkBox(),
        fixture.view().dashboard()->protectedSection()->disclosure()->toggleButton(),
        fixture.view().dashboard()->resultsSection()->entryRow("a")->disclosure()->toggleButton(),
        entry->disclosure()->toggleButton(),
        entry->fileRow("/c/b")->protectButton(),
        fixture.view().dashboard()->resultsSection()->entryRow("c")->disclosure()->toggleButton(),
        button(fixture, "feedbackButton"),
        button(fixture, "reportsButton"),
        button(fixture, "dryRunButton"),
        button(fixture, "cleanButton"),
        button(fixture, "quitButton"),
    };
    button(fixture, "scanButton")->setFocus();
    QList<QWidget*> reached{QApplication::focusWidget()};
    // Tab is pressed until the focus is back at the scan button. If it never comes back, the walk
    // ends once 38 widgets are collected, twice the 19 expected ones, so a broken chain cannot
    // loop forever.
    for (int step = 0; step < 60 && reached.size() < 2 * expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == expected.first()) break;
        reached << QApplication::focusWidget();
    }
    // Starting at -1 makes a missing widget fail too: `indexOf` gives -1 for a widget that was
    // never reached, and -1 is not greater than any earlier position, not even for the first one.
    qsizetype position = -1;
    for (QWidget* widget : expected) {
        const qsizetype found = reached.indexOf(widget);
        // Only the relative order counts. Other widgets may take the focus between two expected
        // ones without failing the test.
        QVERIFY2(found > position, qPrintable(widget->objectName()));
        position = found;
    }
}

void ContentViewTest::everyAcceleratorIsUniqueInEachState() {
    WindowFixture fixture;
    QWidget& window = fixture.app->window();
    // The window has not been opened yet. The helper judges visibility relative to the window, so
    // the three page states can be checked without showing it.
    expectUniqueAccelerators(window);  // welcome
    seed(fixture.model()).setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1)}));
    expectUniqueAccelerators(window);  // dashboard
    holdReviewedDryRun(fixture.model());
    fixture.view().dashboard()->resultsSection()->entryRow("b")->disclosure()->setExpanded(true);
    expectUniqueAccelerators(window);  // results

    fixture.showWindow();
    fixture.view().presentFeedback();
    QVERIFY(fixture.view().feedbackSheet() != nullptr);
    // The sheet is passed as its own root, so its letters are compared with each other and not
    // with those of the main window behind it.
    expectUniqueAccelerators(*fixture.view().feedbackSheet());
    fixture.view().feedbackSheet()->reject();
}

void ContentViewTest::keyboardFocusScrollsItsControlIntoView() {
    WindowFixture fixture;
    // Twelve caches, "a" to "l", give twelve rows and twelve result entries, enough to make the
    // dashboard longer than the viewport.
    holdReviewedDryRun(fixture.model(), std::vector<std::int64_t>(12, 1'000'000));
    fixture.showWindow();
    QVERIFY(waitUntilIdle(fixture.model()));
    auto* scrollArea = child<QScrollArea>(fixture.view(), "dashboardScrollArea");
    QScrollBar* bar = scrollArea->verticalScrollBar();
    // The results' rows are laid out after the window shows: wait until they
    // make the dashboard more than a screen taller than the viewport.
    QTRY_VERIFY(bar->maximum() > scrollArea->viewport()->height());
    bar->setValue(bar->maximum());

    auto* scheduleSwitch = child<QWidget>(fixture.view(), "scheduleSwitch");
    const auto shownPart = [&] {
        // Maps the switch into the viewport's coordinates and keeps the overlap. The result is
        // empty when the switch is scrolled out, and as large as the switch when all of it can be
        // seen.
        const QRect area(scheduleSwitch->mapTo(scrollArea->viewport(), QPoint(0, 0)), scheduleSwitch->size());
        return scrollArea->viewport()->rect().intersected(area);
    };
    // The switch has to start out of sight. Otherwise the final check would pass without any
    // scrolling.
    QVERIFY(shownPart().isEmpty());
    button(fixture, "scanButton")->setFocus();
    // The focus moves by a real Tab press, one step on from the scan button, because the scrolling
    // under test belongs to keyboard movement.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), scheduleSwitch);
    QCOMPARE(shownPart().size(), scheduleSwitch->size());
}

// Supplies `main` with the application object that widgets need. The generated moc source is
// included below because the class with `Q_OBJECT` is defined in this source file and not in a
// header.
QTEST_MAIN(ContentViewTest)
#include "content_view_test.moc"
