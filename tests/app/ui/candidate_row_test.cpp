// One candidate row: which rows can be selected, what the size column shows,
// when the review button and the cleanup-utility note appear, and that the
// check box asks instead of deciding.
#include "app/ui/candidate_row.h"

#include "app/ui/style/system_colors.h"
#include "app/ui/style/text_styles.h"
#include "tests/app/ui/window_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

// addColumn() and QFETCH need the type known to Qt's meta-type system before a table can carry
// candidates.
Q_DECLARE_METATYPE(dustlark::CleanupCandidate)

class CandidateRowTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatTheCandidateAllows_data();
    void showsWhatTheCandidateAllows();
    void theCheckBoxAsksAndTheModelDecides();
    void aLongLocationStaysOnOneSelectableLine();
};

// Qt Test runs this first and then calls the test of the same name once for each row. The streamed
// values must follow the columns in order and type.
void CandidateRowTest::showsWhatTheCandidateAllows_data() {
    QTest::addColumn<CleanupCandidate>("row");
    QTest::addColumn<bool>("offersReview");
    QTest::addColumn<bool>("selectable");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("sizeInOrange");
    QTest::addColumn<bool>("utilityNote");

    const CleanupAction command = CleanupAction::runCommand({"/usr/bin/npm", {"cache", "clean", "--force"}});
    // Units are decimal: 1'200'000'000 bytes divided by 1'000'000'000 gives 1.2, where a divisor
    // of 1024 cubed would give 1.1.
    QTest::newRow("safe, measured") << candidate("a", SafetyLevel::safe, 1'200'000'000) << false << true << "1.2 GB"
                                    << false << false;
    // A measured zero is a real figure and shows as "0 B"; only a missing measurement, as in the
    // next row, brings the sentence.
    QTest::newRow("safe, measured at 0") << candidate("a", SafetyLevel::safe, 0) << false << true << "0 B" << false
                                         << false;
    QTest::newRow("safe, not measured") << candidate("a", SafetyLevel::safe, std::nullopt) << false << true
                                        << "Size calculated during cleanup" << false << false;
    // The blocking reason takes the place of the size: the 5'000 bytes do not show, the text turns
    // orange and the check box is disabled.
    QTest::newRow("safe, blocked") << candidate("a", SafetyLevel::safe, 5'000, "Quit Claude before cleaning.") << false
                                   << false << "Quit Claude before cleaning." << true << false;
    // The level alone rules out selection here, as nothing blocks the candidate.
    QTest::newRow("review") << candidate("a", SafetyLevel::review, 3'000) << true << false << "3 KB" << false << false;
    // The button follows the callback handed to the view, not the level: a safe candidate given
    // one shows the button and can still be selected.
    QTest::newRow("review button wherever it is given")
        << candidate("a", SafetyLevel::safe, 3'000) << true << true << "3 KB" << false << false;
    // Running a command is what brings up the utility note. The next row shows that a blocked
    // command goes without it.
    QTest::newRow("tool command") << candidate("npm", SafetyLevel::safe, 7'000, std::nullopt, command) << false << true
                                  << "7 KB" << false << true;
    QTest::newRow("tool command, blocked") << candidate("npm", SafetyLevel::safe, 7'000, "npm is running.", command)
                                           << false << false << "npm is running." << true << false;
    // Removing aged files is no tool command, so the note stays away.
    QTest::newRow("aged files") << candidate("brew", SafetyLevel::safe, 9'000, std::nullopt,
                                             CleanupAction::removeFilesOlderThan("/nowhere", 30))
                                << false << true << "9 KB" << false << false;
}

void CandidateRowTest::showsWhatTheCandidateAllows() {
    QFETCH(CleanupCandidate, row);
    QFETCH(bool, offersReview);
    QFETCH(bool, selectable);
    QFETCH(QString, size);
    QFETCH(bool, sizeInOrange);
    QFETCH(bool, utilityNote);

    int reviews = 0;
    // An empty ReviewAction means that no review is offered, which is how the column reaches the
    // view.
    CandidateRow view(
        row, false, [](bool) {},
        offersReview ? CandidateRow::ReviewAction([&reviews] { ++reviews; }) : CandidateRow::ReviewAction());
    // isVisible() is false for a child of a hidden window, so the view has to be shown before the
    // checks on the button and the note.
    view.show();
    QCOMPARE(view.checkBox()->isEnabled(), selectable);
    QCOMPARE(view.checkBox()->accessibleName(), QString::fromStdString(row.name));
    QCOMPARE(view.sizeLabel()->text(), size);
    // Compares two truth values, so rows with false also prove that the size is not orange.
    QCOMPARE(view.sizeLabel()->palette().color(QPalette::WindowText) == SystemColors::orange(QApplication::palette()),
             sizeInOrange);
    QCOMPARE(view.reviewButton()->isVisible(), offersReview);
    QCOMPARE(view.utilityNote()->isVisible(), utilityNote);
    if (utilityNote) {
        QCOMPARE(view.utilityNote()->text(), QStringLiteral("Uncheck to keep"));
        QCOMPARE(view.utilityNote()->toolTip(),
                 QString::fromStdString(row.name) +
                     " is managed by its own cleanup utility, so individual files cannot be protected. Uncheck the "
                     "whole cache to keep it.");
    }
    if (offersReview) {
        QCOMPARE(shownText(view.reviewButton()), QStringLiteral("Review in Finder"));
        QCOMPARE(view.reviewButton()->toolTip(),
                 QStringLiteral("Open this location in Finder. Dustlark will never delete a Needs Review item."));
        // The click must reach the callback exactly once.
        QTest::mouseClick(view.reviewButton(), Qt::LeftButton);
        QCOMPARE(reviews, 1);
    }
}

void CandidateRowTest::theCheckBoxAsksAndTheModelDecides() {
    std::vector<bool> asked;
    const CleanupCandidate row = candidate("a", SafetyLevel::safe, 10);
    CandidateRow view(row, false, [&asked](bool selected) { asked.push_back(selected); }, {});
    view.show();
    QTest::mouseClick(view.checkBox(), Qt::LeftButton);
    // The box was unchecked, so the click asks for true.
    QCOMPARE(asked, std::vector<bool>{true});
    // The answer shows only once it comes back from the model.
    view.setInputs(row, false, {});
    // The model's answer overrides the click: passing false leaves the box unchecked although the
    // user has just pressed it.
    QVERIFY(!view.checkBox()->isChecked());
    view.setInputs(row, true, {});
    QVERIFY(view.checkBox()->isChecked());
    // Space on the checked box asks for false. The list then holds just the two user actions, so
    // setInputs() must change the box without calling back.
    QTest::keyClick(view.checkBox(), Qt::Key_Space);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(asked, (std::vector<bool>{true, false}));
}

void CandidateRowTest::aLongLocationStaysOnOneSelectableLine() {
    CleanupCandidate row = candidate("a", SafetyLevel::safe, 10);
    // With 400 letters in the middle the path is far wider than the 700 pixels set below, so it
    // has to be shortened.
    row.location = "/Users/someone/" + std::string(400, 'x') + "/Library/Caches/pip";
    CandidateRow view(row, false, [](bool) {}, {});
    view.resize(700, 200);
    view.show();
    // The layout has to be settled before widths, heights and shown lines are measured.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PathText* location = view.locationLine();
    QVERIFY(location->isReadOnly());
    // A long path must not push the row wider than the size it was given.
    QVERIFY(view.width() <= 700);
    // One line, cut in the middle: the folder's own name stays in sight.
    QCOMPARE(location->shownLines().size(), 1);
    QVERIFY(location->shownLines().front().startsWith(QStringLiteral("/Users/someone/")));
    QVERIFY(location->shownLines().front().contains(QStringLiteral("…")));
    QVERIFY(location->shownLines().front().endsWith(QStringLiteral("/Caches/pip")));
    QCOMPARE(location->height(), location->heightForWidth(location->width()));
    QCOMPARE(location->toolTip(), QString::fromStdString(row.location));
    // Copying yields the whole location, although the line on screen is cut.
    location->selectAll();
    location->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(row.location));
}

QTEST_MAIN(CandidateRowTest)
#include "candidate_row_test.moc"
