// The results section over made-up reports: each entry's status symbol, byte
// figure, body texts and file list, the single-file protection buttons and
// hint, the notes for caches that their own tool cleans, and what a cleanup
// kept.
#include "app/ui/style/brand_style.h"
#include "app/ui/style/system_colors.h"
#include "tests/app/support/app_model_test_access.h"
#include "tests/app/ui/window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

// Makes the enum usable as a column type for addColumn and QFETCH. The macro has to stand outside
// every namespace, which is why the name is written in full.
Q_DECLARE_METATYPE(dustlark::MaintenanceEntryStatus)

namespace {

constexpr std::int64_t GB = 1'000'000'000;

// A window whose model holds a snapshot with the report's candidates, the
// report itself and these protected files.
struct ResultsFixture : WindowFixture {
    ResultsFixture(bool dryRun, std::vector<MaintenanceEntry> entries, ProtectedCleanupItemSet protectedItems = {}) {
        // Each entry gets a candidate of the same ID in the snapshot. The rows are built first
        // because the entries are moved into the report further down and must not be read after
        // that.
        std::vector<CleanupCandidate> rows;
        for (const MaintenanceEntry& entry : entries)
            rows.push_back(candidate(entry.candidateID, SafetyLevel::safe, 1));
        seed(model()).setSnapshot(snapshotOf(rows));
        seed(model()).setLastReport(reportOf(dryRun, std::move(entries)));
        seed(model()).setProtectedItems(std::move(protectedItems));
    }

    ResultsSection* section() const { return view().dashboard()->resultsSection(); }

    // The entry's row, expanded.
    ResultsEntryRow* expanded(const std::string& candidateID) const {
        // A row builds its body when it is expanded, so tests that look for labels or file rows
        // come through here first. The pointer is borrowed from the section; look the row up again
        // after setting a new report.
        ResultsEntryRow* row = section()->entryRow(candidateID);
        row->disclosure()->setExpanded(true);
        return row;
    }
};

// The text of the label of that name in the row's body, or a null text when
// there is none.
QString bodyText(const ResultsEntryRow* row, const QString& name) {
    // A body text can be a plain label or one with a symbol, so both types are tried under the
    // name. QCOMPARE treats a null and an empty QString as equal, so an expected QString() means
    // no label or a label without text.
    if (const auto* label = row->findChild<QLabel*>(name)) return label->text();
    if (const auto* label = row->findChild<SymbolLabel*>(name)) return label->text();
    return QString();
}

}  // namespace

// Each test builds its own window and model. Those that need layout, real clicks or the clipboard
// call showWindow; the others read the widgets unshown and therefore ask isVisibleTo(row), since
// isVisible is false for a child of a hidden window.
class ResultsSectionTest : public QObject {
    Q_OBJECT

private slots:
    void statusSymbols_data();
    void statusSymbols();
    void byteFigure_data();
    void byteFigure();
    void bodyTexts_data();
    void bodyTexts();
    void protectingAFileTwiceReturnsIt();
    void cachesCleanedByTheirOwnToolOfferNoProtection_data();
    void cachesCleanedByTheirOwnToolOfferNoProtection();
    void aCleanupListsWhatItKept();
    void dividersSitBetweenEntriesAndANewReportStartsCollapsed();
    void misleadingFileNamesShowEscapedOnOneLine();
    void longPathsKeepTheirEnds();
};

void ResultsSectionTest::statusSymbols_data() {
    QTest::addColumn<MaintenanceEntryStatus>("status");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("tint");
    // Planned and cleaned share the tint and differ in the filled symbol, so the symbol is what
    // tells a plan from a finished cleanup.
    QTest::newRow("planned") << MaintenanceEntryStatus::planned << "checkmark.circle" << BrandStyle::verified();
    QTest::newRow("cleaned") << MaintenanceEntryStatus::cleaned << "checkmark.circle.fill" << BrandStyle::verified();
    QTest::newRow("partial") << MaintenanceEntryStatus::partial << "exclamationmark.circle.fill"
                             << BrandStyle::warning();
    QTest::newRow("skipped") << MaintenanceEntryStatus::skipped << "arrow.right.circle" << BrandStyle::warning();
    QTest::newRow("failed") << MaintenanceEntryStatus::failed << "xmark.octagon.fill" << SystemColors::red();
}

void ResultsSectionTest::statusSymbols() {
    QFETCH(MaintenanceEntryStatus, status);
    QFETCH(QString, symbol);
    QFETCH(QColor, tint);
    ResultsFixture fixture(false, {entryOf({.candidateID = "a", .status = status})});
    QCOMPARE(fixture.section()->title(), QStringLiteral("Cleanup results"));
    const ResultsEntryRow* row = fixture.section()->entryRow("a");
    QCOMPARE(row->statusSymbol()->symbol(), symbol);
    QCOMPARE(row->statusSymbol()->tint(), tint);
}

void ResultsSectionTest::byteFigure_data() {
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<MaintenanceEntryStatus>("status");
    QTest::addColumn<std::optional<std::int64_t>>("estimate");
    // Values must have exactly the column's type: a bare 0 is an int and Qt Test rejects it for
    // this column, hence the std::int64_t{0} in the rows.
    QTest::addColumn<std::int64_t>("reclaimed");
    QTest::addColumn<std::int64_t>("protectedBytes");
    QTest::addColumn<QString>("figure");
    using Estimate = std::optional<std::int64_t>;
    const auto planned = MaintenanceEntryStatus::planned;
    // The test lists two files of protectedBytes each and protects both, so the figure is 5 GB - 2
    // * 1 GB = 3 GB.
    QTest::newRow("dry run less protected files")
        << true << planned << Estimate(5 * GB) << std::int64_t{0} << std::int64_t{GB} << "3 GB";
    // 1 GB less 2 GB would be negative; the figure stops at zero and is still shown as "0 B".
    QTest::newRow("protected beyond the estimate")
        << true << planned << Estimate(GB) << std::int64_t{0} << std::int64_t{GB} << "0 B";
    // An unknown estimate gives no figure at all, which is different from a plan known to free
    // nothing.
    QTest::newRow("dry run without estimate")
        << true << planned << Estimate() << std::int64_t{0} << std::int64_t{0} << QString();
    // A real cleanup shows what it reclaimed, 2'000'000 bytes, and not the 5 GB estimated. When
    // nothing was reclaimed, as in the next two rows, the figure is hidden and not shown as zero.
    QTest::newRow("cleanup reclaimed bytes") << false << MaintenanceEntryStatus::cleaned << Estimate(5 * GB)
                                             << std::int64_t{2'000'000} << std::int64_t{0} << "2 MB";
    QTest::newRow("cleanup reclaimed nothing") << false << MaintenanceEntryStatus::cleaned << Estimate(5 * GB)
                                               << std::int64_t{0} << std::int64_t{0} << QString();
    QTest::newRow("cleanup skipped") << false << MaintenanceEntryStatus::skipped << Estimate(5 * GB) << std::int64_t{0}
                                     << std::int64_t{0} << QString();
}

void ResultsSectionTest::byteFigure() {
    QFETCH(bool, dryRun);
    QFETCH(MaintenanceEntryStatus, status);
    QFETCH(std::optional<std::int64_t>, estimate);
    QFETCH(std::int64_t, reclaimed);
    QFETCH(std::int64_t, protectedBytes);
    QFETCH(QString, figure);
    // Two listed files of `protectedBytes` each, both protected.
    ResultsFixture fixture(dryRun,
                           {entryOf({.candidateID = "a",
                                     .status = status,
                                     .estimate = estimate,
                                     .fileCount = 2,
                                     .details = {file("/c/one", protectedBytes), file("/c/two", protectedBytes)},
                                     .reclaimedBytes = reclaimed})},
                           {{"a", "/c/one"}, {"a", "/c/two"}});
    const ResultsEntryRow* row = fixture.section()->entryRow("a");
    QCOMPARE(row->figure()->isVisibleTo(row), !figure.isEmpty());
    if (!figure.isEmpty()) QCOMPARE(row->figure()->text(), figure);
}

void ResultsSectionTest::bodyTexts_data() {
    QTest::addColumn<std::optional<std::int64_t>>("fileCount");
    QTest::addColumn<std::optional<std::int64_t>>("estimate");
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QString>("estimateText");
    QTest::addColumn<QString>("listTitle");
    using Count = std::optional<std::int64_t>;
    QTest::newRow("one file") << Count(1) << Count(4'000) << 1 << false << "1 file"
                              << "About 4 KB"
                              << "Files included in this plan";
    // A count of 0 is known and shown as such, unlike an absent count, which gives the sentence
    // about the cleanup utility two rows further down. Nothing listed means no list title either.
    QTest::newRow("no files") << Count(0) << Count(0) << 0 << false << "0 files"
                              << "About 0 B" << QString();
    // The title takes 200 from the files listed and 1532 from the full count, because the list was
    // cut.
    QTest::newRow("largest of many") << Count(1532) << Count(GB) << 200 << true << "1532 files"
                                     << "About 1 GB"
                                     << "Largest 200 files (of 1532)";
    QTest::newRow("no count, no estimate")
        << Count() << Count() << 0 << false << "Final items selected by the cleanup utility" << QString() << QString();
    // Without a count the number of files listed serves as the total, hence 3 of 3.
    QTest::newRow("truncated without count")
        << Count() << Count(9'000) << 3 << true << "Final items selected by the cleanup utility"
        << "About 9 KB"
        << "Largest 3 files (of 3)";
}

void ResultsSectionTest::bodyTexts() {
    QFETCH(std::optional<std::int64_t>, fileCount);
    QFETCH(std::optional<std::int64_t>, estimate);
    QFETCH(int, listed);
    QFETCH(bool, truncated);
    QFETCH(QString, countText);
    QFETCH(QString, estimateText);
    QFETCH(QString, listTitle);
    std::vector<MaintenanceDetail> details;
    for (int index = 0; index < listed; ++index) details.push_back(file("/c/f" + std::to_string(index), 10));
    ResultsFixture fixture(true, {entryOf({.candidateID = "a",
                                           .estimate = estimate,
                                           .fileCount = fileCount,
                                           .details = details,
                                           .detailsTruncated = truncated})});
    ResultsEntryRow* row = fixture.section()->entryRow("a");
    QVERIFY(!row->disclosure()->isExpanded());
    // The body is not merely hidden in a collapsed row, it has not been built yet.
    QVERIFY(row->findChild<QWidget*>("entryBody") == nullptr);
    row = fixture.expanded("a");
    QCOMPARE(bodyText(row, "plannedAction"), QStringLiteral("Delete the cache files."));
    QCOMPARE(row->findChild<PathText*>("location")->wholeText(), QStringLiteral("/nowhere/a"));
    QCOMPARE(bodyText(row, "fileCount"), countText);
    QCOMPARE(bodyText(row, "estimate"), estimateText);
    QCOMPARE(bodyText(row, "fileListTitle"), listTitle);
    QCOMPARE(row->findChildren<ResultsFileRow*>().size(), listed);
    // The note belongs to an entry about whose files nothing is known, neither a list nor a count.
    // Of the rows above that is "no count, no estimate" alone: "no files" has the count 0, and
    // "truncated without count" lists 3.
    QCOMPARE(bodyText(row, "noManifestNote").isEmpty(), listed > 0 || fileCount.has_value());
}

void ResultsSectionTest::protectingAFileTwiceReturnsIt() {
    ResultsFixture fixture(true, {entryOf({.candidateID = "a",
                                           .estimate = 3'000'000,
                                           .fileCount = 2,
                                           .details = {file("/c/big", 2'000'000), file("/c/small", 1'000'000)}})});
    fixture.showWindow();
    ResultsEntryRow* row = fixture.expanded("a");
    QLabel* hint = row->protectionHint();
    QCOMPARE(hint->text(), QStringLiteral("Choose Protect to skip a file"));
    // The button and the hint are looked up once and read after each click, so the row must update
    // these widgets in place and not build new ones.
    QPushButton* protect = row->fileRow("/c/big")->protectButton();
    QCOMPARE(shownText(protect), QStringLiteral("Protect"));

    QTest::mouseClick(protect, Qt::LeftButton);
    QCOMPARE(shownText(protect), QStringLiteral("Protected"));
    QCOMPARE(protect->palette().color(QPalette::ButtonText), BrandStyle::verified());
    QCOMPARE(hint->text(), QStringLiteral("1 protected for this cleanup"));
    QCOMPARE(hint->palette().color(QPalette::WindowText), BrandStyle::verified());
    // 3'000'000 bytes planned less the protected 2'000'000 leave 1 MB.
    QCOMPARE(row->figure()->text(), QStringLiteral("1 MB"));
    QCOMPARE(shownText(row->fileRow("/c/small")->protectButton()), QStringLiteral("Protect"));

    QTest::mouseClick(protect, Qt::LeftButton);
    QCOMPARE(shownText(protect), QStringLiteral("Protect"));
    QCOMPARE(hint->text(), QStringLiteral("Choose Protect to skip a file"));
    QCOMPARE(row->figure()->text(), QStringLiteral("3 MB"));
    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("File returned to this cleanup plan."));
}

void ResultsSectionTest::cachesCleanedByTheirOwnToolOfferNoProtection_data() {
    QTest::addColumn<MaintenanceEntryStatus>("status");
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("labelNote");
    // The note's advice to uncheck the cache fits an entry that would still be cleaned, so it goes
    // with planned and not with skipped or failed.
    QTest::newRow("planned, files listed") << MaintenanceEntryStatus::planned << 2 << true;
    QTest::newRow("planned, nothing listed") << MaintenanceEntryStatus::planned << 0 << true;
    QTest::newRow("skipped") << MaintenanceEntryStatus::skipped << 2 << false;
    QTest::newRow("failed") << MaintenanceEntryStatus::failed << 2 << false;
}

void ResultsSectionTest::cachesCleanedByTheirOwnToolOfferNoProtection() {
    QFETCH(MaintenanceEntryStatus, status);
    QFETCH(int, listed);
    QFETCH(bool, labelNote);
    std::vector<MaintenanceDetail> details;
    for (int index = 0; index < listed; ++index) details.push_back(file("/c/f" + std::to_string(index), 10));
    // No file count is given, so with nothing listed the entry has neither files nor a count, and
    // the note about the file manifest is due.
    ResultsFixture fixture(true, {entryOf({.candidateID = "npm",
                                           .status = status,
                                           .estimate = 20,
                                           .details = details,
                                           .supportsItemExclusions = false})});
    ResultsEntryRow* row = fixture.expanded("npm");
    QCOMPARE(row->noProtectionNote()->isVisibleTo(row), labelNote);
    QCOMPARE(row->noProtectionNote()->text(),
             QStringLiteral("No file-by-file protection — uncheck this cache above to keep it"));
    // The hint and the buttons are not made for such an entry, so they are null; the note above
    // exists in every row here and is merely hidden when it does not apply.
    QVERIFY(row->protectionHint() == nullptr);
    for (const ResultsFileRow* fileRow : row->findChildren<ResultsFileRow*>())
        QVERIFY(fileRow->protectButton() == nullptr);
    // The two long notes exclude each other: with files listed the user reads why they cannot be
    // kept one by one, with none why there is no list.
    QCOMPARE(bodyText(row, "managedCacheNote"),
             listed > 0 ? QStringLiteral("This cache is managed by its own cleanup utility, so individual exclusions "
                                         "cannot be guaranteed. Uncheck the entire cache above if you want to keep it.")
                        : QString());
    QCOMPARE(bodyText(row, "noManifestNote"),
             listed > 0 ? QString()
                        : QStringLiteral("This utility does not expose a reliable non-destructive file manifest. The "
                                         "action above describes its exact allowed scope."));
}

void ResultsSectionTest::aCleanupListsWhatItKept() {
    // Makes a fresh entry for each report, so the dry run further down differs in status and
    // report kind and in nothing else.
    const auto entry = [] {
        return entryOf({.candidateID = "a",
                        .status = MaintenanceEntryStatus::cleaned,
                        .estimate = 30,
                        .fileCount = 1,
                        .details = {file("/c/gone", 10)},
                        .reclaimedBytes = 10,
                        .protectedPaths = {"/c/kept-1", "/c/kept-2"}});
    };
    ResultsFixture cleanup(false, {entry()});
    ResultsEntryRow* row = cleanup.expanded("a");
    QCOMPARE(bodyText(row, "keptHeading"), QStringLiteral("Protected from this cleanup"));
    const auto kept = row->findChildren<PathText*>("keptPath");
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(0)->path(), "/c/kept-1");
    QCOMPARE(kept.at(1)->path(), "/c/kept-2");
    QCOMPARE(kept.at(0)->palette().color(QPalette::Text), BrandStyle::verified());
    QVERIFY(row->findChild<ResultsFileRow*>()->protectButton() == nullptr);

    // The same protected paths are in this entry, yet a dry run must not list them as kept, since
    // nothing has been cleaned.
    MaintenanceEntry dryRunEntry = entry();
    dryRunEntry.status = MaintenanceEntryStatus::planned;
    ResultsFixture dryRun(true, {dryRunEntry});
    QVERIFY(dryRun.expanded("a")->findChildren<PathText*>("keptPath").isEmpty());
    QCOMPARE(bodyText(dryRun.expanded("a"), "keptHeading"), QString());
}

void ResultsSectionTest::dividersSitBetweenEntriesAndANewReportStartsCollapsed() {
    ResultsFixture fixture(true, {entryOf({.candidateID = "a", .estimate = 1})});
    QCOMPARE(fixture.section()->dividerCount(), 0);
    // Expanded on purpose: the next report has an entry "a" again, and its row must not inherit
    // the open state through the ID.
    fixture.expanded("a");
    seed(fixture.model())
        .setLastReport(
            reportOf(true, {entryOf({.candidateID = "a", .estimate = 1}), entryOf({.candidateID = "b", .estimate = 2}),
                            entryOf({.candidateID = "c", .estimate = 3})}));
    // Dividers sit between neighbours, one fewer than the entries: 3 entries give 2, and the
    // single entry above gave 0.
    QCOMPARE(fixture.section()->dividerCount(), 2);
    for (const char* id : {"a", "b", "c"}) QVERIFY(!fixture.section()->entryRow(id)->disclosure()->isExpanded());
}

void ResultsSectionTest::misleadingFileNamesShowEscapedOnOneLine() {
    const std::string lineBreak = "/c/evil\nname.txt";
    // U+202E makes the characters after it run from right to left, so shown raw the name would
    // read as ending in "exe.txt". The escape takes exactly four digits, so the following t
    // belongs to the name.
    const std::string reversed = "/c/RTL\u202Etxt.exe";
    ResultsFixture fixture(true, {entryOf({.candidateID = "a",
                                           .estimate = 20,
                                           .fileCount = 2,
                                           .details = {file(lineBreak, 10), file(reversed, 10)}})});
    fixture.showWindow();
    ResultsEntryRow* row = fixture.expanded("a");
    struct Case {
        std::string path;
        QString shown;
    };
    // The doubled backslashes are single ones in the expected text: the line break appears as a
    // backslash and an n.
    for (const Case& c : {Case{lineBreak, QStringLiteral("/c/evil\\nname.txt")},
                          Case{reversed, QStringLiteral("/c/RTL\\u202Etxt.exe")}}) {
        auto* text = row->fileRow(c.path)->findChild<PathText*>("path");
        QTRY_COMPARE(text->shownLines(), QStringList{c.shown});
        QCOMPARE(text->toolTip(), c.shown);
        QCOMPARE(text->accessibleName(), c.shown);
        // Copying and protecting act on the real file.
        text->selectAll();
        text->copy();
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(c.path));
        QTest::mouseClick(row->fileRow(c.path)->protectButton(), Qt::LeftButton);
        QVERIFY(fixture.model().isProtected("a", c.path));
    }
}

void ResultsSectionTest::longPathsKeepTheirEnds() {
    // "/home/" and 294 letters make 300 characters, and the rest adds 30. The two paths are equal
    // for their first 317, so a text cut at the end would show both files alike.
    const std::string home = "/home/" + std::string(294, 'h');
    const std::string first = home + "/.cache/pip/http/one-wheel.whl";
    const std::string second = home + "/.cache/pip/http/two-wheel.whl";
    ResultsFixture fixture(
        true,
        {entryOf(
            {.candidateID = "a", .estimate = 20, .fileCount = 2, .details = {file(first, 10), file(second, 10)}})});
    fixture.showWindow();
    ResultsEntryRow* row = fixture.expanded("a");
    auto* one = row->fileRow(first)->findChild<PathText*>("path");
    auto* two = row->fileRow(second)->findChild<PathText*>("path");
    QTRY_VERIFY(one->isVisible() && one->width() > 0);
    // The path is held to two lines here; the last one takes the ellipsis and keeps the file name
    // behind it, so the two rows can be told apart.
    QCOMPARE(one->shownLines().size(), 2);
    QVERIFY(one->shownLines().last().contains(QStringLiteral("…")));
    QVERIFY(one->shownLines().last().endsWith(QStringLiteral("/one-wheel.whl")));
    QVERIFY(one->shownLines() != two->shownLines());
    QCOMPARE(one->toolTip(), QString::fromStdString(first));
    // Copying takes the whole path of 330 characters and not the shortened text on screen.
    one->selectAll();
    one->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(first));
}

QTEST_MAIN(ResultsSectionTest)
#include "results_section_test.moc"
