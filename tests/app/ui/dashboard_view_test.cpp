// The dashboard over a snapshot: the four figures, the verified-safe list with
// its count line and selection buttons, the review list, the collapsed list of
// protected locations, and the results section only while there is a report.
#include "app/ui/style/brand_style.h"
#include "app/ui/style/system_colors.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/ui/window_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace dustlark;
using namespace dustlark::testing;

// Most tests here change the model through `seed` and read the widgets straight afterwards,
// without opening the window. Visibility is then asked relative to a parent with `isVisibleTo`,
// since `isVisible` is false for anything in an unopened window.
class DashboardViewTest : public QObject {
    Q_OBJECT

private slots:
    void summaryFigures_data();
    void summaryFigures();
    void aListWithoutCandidatesSaysSo();
    void countLineAndSelectionButtonsFollowTheModel();
    void aRowCheckBoxSelectsExactlyItsCandidate();
    void aReviewRowOpensItsLocationThroughTheModel();
    void protectedLocationsStartCollapsed();
    void resultsFollowOnlyWhileThereIsAReport();
    void rowsAndContentKeepTheirShapeAtEveryWidth();
};

void DashboardViewTest::summaryFigures_data() {
    QTest::addColumn<std::optional<std::int64_t>>("freeBytes");
    QTest::addColumn<std::optional<int>>("usedPercent");
    QTest::addColumn<int>("protectedAreas");
    QTest::addColumn<QString>("freeText");
    QTest::addColumn<QString>("usedText");
    QTest::addColumn<QString>("protectedText");
    // Sizes are shown in decimal units: 80,980,000,000 bytes become "80.98 GB".
    QTest::newRow("measured") << std::optional<std::int64_t>(80'980'000'000) << std::optional<int>(70) << 7
                              << "80.98 GB"
                              << "70%"
                              << "7 areas";
    // An empty optional means not measured and has texts of its own, while a measured zero in the
    // next row gives "0 B". The word "areas" is not adapted to a count of one.
    QTest::newRow("volume unknown") << std::optional<std::int64_t>() << std::optional<int>() << 1
                                    << "Size calculated during cleanup"
                                    << "Unknown"
                                    << "1 areas";
    QTest::newRow("nothing protected") << std::optional<std::int64_t>(0) << std::optional<int>(100) << 0 << "0 B"
                                       << "100%"
                                       << "0 areas";
}

void DashboardViewTest::summaryFigures() {
    QFETCH(std::optional<std::int64_t>, freeBytes);
    QFETCH(std::optional<int>, usedPercent);
    QFETCH(int, protectedAreas);
    QFETCH(QString, freeText);
    QFETCH(QString, usedText);
    QFETCH(QString, protectedText);

    WindowFixture fixture;
    std::vector<CleanupCandidate> rows{candidate("a", SafetyLevel::safe, 1'500'000),
                                       candidate("b", SafetyLevel::safe, 2'000'000),
                                       candidate("c", SafetyLevel::review, 9'000'000)};
    // Adds "p0", "p1" and so on, without a size, so that the protected card has exactly the wanted
    // number to count. With zero the loop adds nothing.
    for (int index = 0; index < protectedAreas; ++index) {
        rows.push_back(candidate("p" + std::to_string(index), SafetyLevel::protected_, std::nullopt));
    }
    seed(fixture.model()).setSnapshot(snapshotOf(rows, freeBytes, usedPercent));
    DashboardView* dashboard = fixture.view().dashboard();
    // Nothing is selected yet, so the figure starts at zero although the snapshot already holds
    // candidates with sizes.
    QCOMPARE(dashboard->selectedCard()->value(), QStringLiteral("0 B"));
    QCOMPARE(dashboard->selectedCard()->tint(), BrandStyle::accent());
    QCOMPARE(dashboard->freeSpaceCard()->value(), freeText);
    QCOMPARE(dashboard->diskUsedCard()->value(), usedText);
    // The tint is the same for 70%, an unknown value and 100%: it does not depend on how full the
    // disk is.
    QCOMPARE(dashboard->diskUsedCard()->tint(), SystemColors::orange(QApplication::palette()));
    QCOMPARE(dashboard->protectedCard()->value(), protectedText);
    QCOMPARE(dashboard->protectedCard()->cardTitle(), QStringLiteral("Protected"));
    QCOMPARE(dashboard->protectedCard()->tint(), SystemColors::green(QApplication::palette()));

    // The review candidate "c" is in the set too, but its 9,000,000 bytes are left out. Only the
    // safe ones add up: 1,500,000 + 2,000,000 = 3,500,000 bytes, or "3.5 MB".
    seed(fixture.model()).setSelectedIDs({"a", "b", "c"});
    QCOMPARE(dashboard->selectedCard()->value(), QStringLiteral("3.5 MB"));
}

void DashboardViewTest::aListWithoutCandidatesSaysSo() {
    WindowFixture fixture;
    // A single review candidate leaves the safe list empty and the review list filled, so both
    // forms of a section can be checked on one snapshot.
    seed(fixture.model()).setSnapshot(snapshotOf({candidate("c", SafetyLevel::review, 1)}));
    const ContentView& view = fixture.view();
    CandidateSection* safe = view.dashboard()->verifiedSafeSection();
    CandidateSection* review = view.dashboard()->reviewSection();
    QCOMPARE(safe->title(), QStringLiteral("Verified-safe caches"));
    QVERIFY(child<QLabel>(*safe, "emptyText")->isVisibleTo(safe));
    QCOMPARE(child<QLabel>(*safe, "emptyText")->text(), QStringLiteral("No items found."));
    // An empty list hides the count line and the selection buttons, as there is nothing to count
    // or select.
    QVERIFY(!child<QLabel>(*safe, "countLine")->isVisibleTo(safe));
    QVERIFY(!child<QPushButton>(*safe, "selectAllButton")->isVisibleTo(safe));
    QVERIFY(!child<QLabel>(*review, "emptyText")->isVisibleTo(review));
    // The review list never has selection controls.
    seed(fixture.model())
        .setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1), candidate("c", SafetyLevel::review, 1)}));
    QVERIFY(child<QLabel>(*safe, "countLine")->isVisibleTo(safe));
    QVERIFY(!child<QLabel>(*review, "countLine")->isVisibleTo(review));
    QVERIFY(!child<QLabel>(*safe, "emptyText")->isVisibleTo(safe));
}

void DashboardViewTest::countLineAndSelectionButtonsFollowTheModel() {
    WindowFixture fixture;
    seed(fixture.model())
        .setSnapshot(
            snapshotOf({candidate("a", SafetyLevel::safe, 1), candidate("b", SafetyLevel::safe, 2),
                        candidate("c", SafetyLevel::safe, 3), candidate("d", SafetyLevel::safe, 4, "Quit Codex first."),
                        candidate("e", SafetyLevel::review, 5)}));
    // The model holds two ids, but "e" is for review and does not count. The safe "d" is blocked
    // by its reason and is not available, so the line reads "1 of 3".
    seed(fixture.model()).setSelectedIDs({"b", "e"});
    CandidateSection* safe = fixture.view().dashboard()->verifiedSafeSection();
    auto* countLine = child<QLabel>(*safe, "countLine");
    QCOMPARE(countLine->text(), QStringLiteral("1 of 3 available selected"));

    QTest::mouseClick(child<QPushButton>(*safe, "selectAllButton"), Qt::LeftButton);
    // Selecting all ends with exactly the available safe candidates: the blocked "d" is not added,
    // and the review id "e" held before is gone.
    QCOMPARE(fixture.model().selectedIDs(), (CandidateIDSet{"a", "b", "c"}));
    QCOMPARE(countLine->text(), QStringLiteral("3 of 3 available selected"));
    for (const char* id : {"a", "b", "c"}) QVERIFY(safe->row(id)->checkBox()->isChecked());
    QVERIFY(!safe->row("d")->checkBox()->isChecked());

    QTest::mouseClick(child<QPushButton>(*safe, "deselectAllButton"), Qt::LeftButton);
    QVERIFY(fixture.model().selectedIDs().empty());
    QCOMPARE(countLine->text(), QStringLiteral("0 of 3 available selected"));
    QVERIFY(!safe->row("a")->checkBox()->isChecked());
}

void DashboardViewTest::aRowCheckBoxSelectsExactlyItsCandidate() {
    WindowFixture fixture;
    seed(fixture.model())
        .setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1), candidate("b", SafetyLevel::safe, 2)}));
    seed(fixture.model()).setSelectedIDs({"a"});
    fixture.showWindow();
    CandidateSection* safe = fixture.view().dashboard()->verifiedSafeSection();
    // The pointer is kept to compare it after the selection has changed twice. A list that rebuilt
    // its rows on each change would return another object, and the user would lose the keyboard
    // focus in it.
    CandidateRow* rowB = safe->row("b");
    QTest::mouseClick(rowB->checkBox(), Qt::LeftButton);
    QCOMPARE(fixture.model().selectedIDs(), (CandidateIDSet{"a", "b"}));
    // "a" was selected from the start, so this click clears it and leaves only "b", which the
    // click before had added.
    QTest::mouseClick(safe->row("a")->checkBox(), Qt::LeftButton);
    QCOMPARE(fixture.model().selectedIDs(), CandidateIDSet{"b"});
    // Rows keep their identity while the list stays the same.
    QCOMPARE(safe->row("b"), rowB);
    QVERIFY(rowB->checkBox()->isChecked());
    QVERIFY(!safe->row("a")->checkBox()->isChecked());
}

void DashboardViewTest::aReviewRowOpensItsLocationThroughTheModel() {
    WindowFixture fixture;
    CleanupCandidate review = candidate("media", SafetyLevel::review, 5'000);
    // The folder is really created inside the scratch home, so the candidate points at a location
    // that exists when the button asks to open it.
    review.location = fixture.home.makeFolder("Library/Application Support/Adobe/Common/Media Cache").native();
    seed(fixture.model()).setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1), review}));
    CandidateRow* row = fixture.view().dashboard()->reviewSection()->row("media");
    // A review row can be opened but not selected: its check box is disabled and it shows a review
    // button, while the safe row hides that button.
    QVERIFY(!row->checkBox()->isEnabled());
    QVERIFY(row->reviewButton()->isVisibleTo(row));
    QVERIFY(!fixture.view().dashboard()->verifiedSafeSection()->row("a")->reviewButton()->isVisibleTo(row));

    QTest::mouseClick(row->reviewButton(), Qt::LeftButton);
    // The desktop double records the path instead of opening it, so the test sees which location
    // was asked for. The status line names the candidate by its display name, "media name", not by
    // its id.
    QCOMPARE(fixture.services.desktop->opened, std::vector<std::filesystem::path>{review.location});
    QCOMPARE(fixture.view().statusLine()->text(),
             QStringLiteral("Opened media name in Finder for manual review. Dustlark will not delete it."));
}

void DashboardViewTest::protectedLocationsStartCollapsed() {
    WindowFixture fixture;
    // The safe candidate is there to show that it is left out: the card and the section title both
    // count seven, not eight.
    std::vector<CleanupCandidate> rows{candidate("a", SafetyLevel::safe, 1)};
    for (int index = 0; index < 7; ++index) {
        rows.push_back(candidate("p" + std::to_string(index), SafetyLevel::protected_, std::nullopt));
    }
    seed(fixture.model()).setSnapshot(snapshotOf(rows));
    ProtectedSection* section = fixture.view().dashboard()->protectedSection();
    QCOMPARE(fixture.view().dashboard()->protectedCard()->value(), QStringLiteral("7 areas"));
    QCOMPARE(section->title(), QStringLiteral("Show 7 protected locations"));
    QVERIFY(!section->disclosure()->isExpanded());
    // The body exists while collapsed and is merely hidden, so it can be queried before it has
    // been opened.
    QVERIFY(!section->disclosure()->body()->isVisibleTo(section));

    QTest::mouseClick(section->disclosure()->toggleButton(), Qt::LeftButton);
    QVERIFY(section->disclosure()->body()->isVisibleTo(section));
    auto* first = child<QWidget>(*section, "protectedRow:p0");
    QVERIFY(first->isVisibleTo(section));
    // Each row's object name is "protectedRow:" followed by the candidate's id. The anchored
    // pattern matches the rows and not other widgets that have the text further inside their
    // names.
    QCOMPARE(section->findChildren<QWidget*>(QRegularExpression("^protectedRow:")).size(), 7);
    // A new snapshot leaves the user's choice as it was.
    seed(fixture.model()).setSnapshot(snapshotOf(rows));
    QVERIFY(section->disclosure()->isExpanded());
}

void DashboardViewTest::resultsFollowOnlyWhileThereIsAReport() {
    WindowFixture fixture;
    seed(fixture.model()).setSnapshot(snapshotOf({candidate("a", SafetyLevel::safe, 1)}));
    DashboardView* dashboard = fixture.view().dashboard();
    QVERIFY(!dashboard->resultsSection()->isVisibleTo(dashboard));
    seed(fixture.model()).setLastReport(reportOf(true, {entryOf({.candidateID = "a", .estimate = 1})}));
    QVERIFY(dashboard->resultsSection()->isVisibleTo(dashboard));
    QCOMPARE(dashboard->resultsSection()->title(), QStringLiteral("Dry-run results"));
    // Taking the report away must hide the section again, so that results do not stay on screen
    // after the model has dropped them.
    seed(fixture.model()).setLastReport(std::nullopt);
    QVERIFY(!dashboard->resultsSection()->isVisibleTo(dashboard));
}

void DashboardViewTest::rowsAndContentKeepTheirShapeAtEveryWidth() {
    WindowFixture fixture;
    // The reason blocks "b" and is long enough to need several lines in the size column, while "a"
    // has a short size text. The two rows are compared at each width.
    const std::string longReason =
        "Size not measured—Adobe application data is protected. Quit every Adobe application, then clear the "
        "media cache from the application's own preferences; Dustlark will never clean it from here";
    seed(fixture.model())
        .setSnapshot(
            snapshotOf({candidate("a", SafetyLevel::safe, 1), candidate("b", SafetyLevel::safe, 2, longReason)}));
    fixture.showWindow();
    CandidateSection* safe = fixture.view().dashboard()->verifiedSafeSection();
    auto* content = child<QWidget>(*fixture.view().dashboard(), "dashboardContent");

    // The vertical place of each text of a row, from the row's top.
    const auto textTops = [](CandidateRow* row) {
        QList<int> tops;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // The size label is left out because its height is meant to differ between the two
            // rows. Hidden labels are skipped, as they take no part in the layout.
            if (label != row->sizeLabel() && label->isVisible()) tops << label->mapTo(row, QPoint()).y();
        }
        tops << row->locationLine()->mapTo(row, QPoint()).y();
        // The order in which `findChildren` returns the labels says nothing about their place, so
        // the values are sorted before two rows are compared.
        std::sort(tops.begin(), tops.end());
        return tops;
    };
    for (const int width : {1000, 1600, 2560}) {
        fixture.app->window().resize(width, 800);
        // Gives the event loop time to process the resize, so that the positions read below belong
        // to the new width.
        QTest::qWait(20);
        const QString at = QString::number(width);
        // A blocked row lays its texts out exactly as an ordinary one, its
        // reason wrapping in a column of one width.
        QCOMPARE(textTops(safe->row("b")), textTops(safe->row("a")));
        // The column stays at its minimum width however long the reason is, and the next check
        // shows the text growing downwards: taller than a single line, so it has wrapped.
        QCOMPARE(safe->row("b")->sizeLabel()->width(), safe->row("b")->sizeLabel()->minimumWidth());
        QVERIFY2(safe->row("b")->sizeLabel()->height() > safe->row("b")->sizeLabel()->fontMetrics().height(),
                 qPrintable(at));

        // At most about 1,100 points of content, centred.
        const QWidget* area = content->parentWidget();
        const int left = content->x();
        // `QRect::right` is the last column inside the rectangle, x + width - 1, hence the extra
        // 1. With an area of 1600 and content 1140 wide at x = 230, it gives 1600 - 1369 - 1 =
        // 230, equal to the left margin.
        const int right = area->width() - content->geometry().right() - 1;
        QVERIFY2(content->width() <= 1140, qPrintable(at));
        // An odd remainder cannot be split evenly, so the margins may differ by one: 461 spare
        // pixels give 230 and 231.
        QVERIFY2(qAbs(left - right) <= 1, qPrintable(at));
        // Below the limit there are no margins: the content has to fill the whole area.
        if (area->width() <= 1140) QCOMPARE(content->width(), area->width());
    }

    auto* selectAll = child<QPushButton>(*safe, "selectAllButton");
    auto* deselectAll = child<QPushButton>(*safe, "deselectAllButton");
    // Buttons that touch would give 1 here, because `right` is the last column inside the first
    // button. A result of 6 therefore means at least five free pixels between them.
    QVERIFY(deselectAll->x() - selectAll->geometry().right() >= 6);
}

QTEST_MAIN(DashboardViewTest)
#include "dashboard_view_test.moc"
