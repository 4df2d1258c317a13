// The main road through the window, on real files in a scratch home: scan,
// dry run, protect one file from the results, "Clean Now" and its
// confirmation; the protected file stays, the rest of the reviewed plan goes.
#include "app/ui/style/brand_style.h"
#include "core/records/byte_formatting.h"
#include "tests/app/ui/window_test_support.h"

#include <QPushButton>
#include <QTest>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

// Expected figures go through the core's formatter, so the tests compare amounts without repeating
// its rounding.
QString bytesText(std::optional<std::int64_t> bytes) { return QString::fromStdString(ByteFormatting::string(bytes)); }

// Needs a last report, which reviewedClaudeCache() has checked whenever it returns a row. The
// reference leads into that report, so it must not be used once another run has replaced it.
const MaintenanceEntry& entryFor(const AppModel& model, const std::string& candidateID) {
    for (const MaintenanceEntry& entry : model.lastReport()->entries) {
        if (entry.candidateID == candidateID) return entry;
    }
    throw std::logic_error("no entry for " + candidateID);
}

}  // namespace

// Both tests start from the same reviewed state, reached through real clicks; the first stops at
// the figures after protecting a file, the second goes on to delete.
class CleanupFlowTest : public QObject {
    Q_OBJECT

private slots:
    void protectingAFileChangesEveryFigureAtOnce();
    void scanDryRunProtectAndCleanKeepsOnlyTheProtectedFile();

private:
    // Scans, dry-runs the default selection and expands the Claude Cache entry.
    static ResultsEntryRow* reviewedClaudeCache(WindowFixture& fixture);
};

// Gives null as soon as a step fails, for the caller to verify: QVERIFY returns without a value
// and so cannot stand in a function that returns a pointer.
ResultsEntryRow* CleanupFlowTest::reviewedClaudeCache(WindowFixture& fixture) {
    fixture.showWindow();
    // The scan has to be over before the dry-run button's state means anything.
    if (!waitUntilIdle(fixture.model())) return nullptr;
    auto* dryRun = child<QPushButton>(fixture.view(), "dryRunButton");
    if (!dryRun->isEnabled()) return nullptr;
    QTest::mouseClick(dryRun, Qt::LeftButton);
    // Being idle is not enough: without a report there would be no entry to look up.
    if (!waitUntilIdle(fixture.model()) || !fixture.model().lastReport()) return nullptr;
    ResultsEntryRow* row = fixture.view().dashboard()->resultsSection()->entryRow("claude-cache");
    // Opens the entry, since the callers go on to press buttons in its file rows.
    if (row != nullptr) QTest::mouseClick(row->disclosure()->toggleButton(), Qt::LeftButton);
    return row;
}

void CleanupFlowTest::protectingAFileChangesEveryFigureAtOnce() {
    WindowFixture fixture;
    // The sizes fall, so file-0.bin is the largest and is expected as the first detail of the
    // entry.
    const auto files = fillCache(fixture.home, "Library/Application Support/Claude/Cache", {300'000, 200'000, 100'000});
    ResultsEntryRow* row = reviewedClaudeCache(fixture);
    QVERIFY(row != nullptr);
    const MaintenanceEntry& entry = entryFor(fixture.model(), "claude-cache");
    const MaintenanceDetail& largest = entry.details.front();
    QCOMPARE(largest.path, files.front().native());

    SummaryCard* selected = fixture.view().dashboard()->selectedCard();
    QCOMPARE(row->figure()->text(), bytesText(entry.estimatedBytes));
    // Kept as a copy to compare with after the click.
    const QString selectedBefore = selected->value();
    QCOMPARE(selectedBefore, bytesText(fixture.model().selectedBytes()));

    QPushButton* protect = row->fileRow(largest.path)->protectButton();
    QTest::mouseClick(protect, Qt::LeftButton);
    QCOMPARE(shownText(protect), QStringLiteral("Protected"));
    QCOMPARE(row->protectionHint()->text(), QStringLiteral("1 protected for this cleanup"));
    // The entry falls by just the protected file's bytes. If the estimates equal the file sizes,
    // 600'000 less 300'000 leaves 300'000.
    QCOMPARE(row->figure()->text(), bytesText(*entry.estimatedBytes - largest.bytes));
    QCOMPARE(selected->value(), bytesText(fixture.model().selectedBytes()));
    // The comparison above would also hold if neither the card nor the model had changed; this
    // rules that out.
    QVERIFY(selected->value() != selectedBefore);
    QCOMPARE(fixture.view().statusLine()->text(),
             QStringLiteral("Protected for this cleanup only. Other files will still be cleaned."));
    // Two of the three files are still unprotected, so there is something left to clean.
    QVERIFY(child<QPushButton>(fixture.view(), "cleanButton")->isEnabled());
}

void CleanupFlowTest::scanDryRunProtectAndCleanKeepsOnlyTheProtectedFile() {
    WindowFixture fixture;
    const auto claude =
        fillCache(fixture.home, "Library/Application Support/Claude/Cache", {300'000, 200'000, 100'000});
    // A second location with nothing protected, which must be emptied completely and makes the
    // confirmation count two locations.
    const auto codex = fillCache(fixture.home, "Library/Caches/Codex", {50'000, 60'000});
    ResultsEntryRow* row = reviewedClaudeCache(fixture);
    QVERIFY(row != nullptr);
    QCOMPARE(fixture.view().dashboard()->resultsSection()->title(), QStringLiteral("Dry-run results"));
    QCOMPARE(fixture.view().statusLine()->text(),
             QStringLiteral("Dry run passed. Protect any listed file you want the cleanup to skip."));
    QTest::mouseClick(row->fileRow(claude.front().native())->protectButton(), Qt::LeftButton);

    auto* clean = child<QPushButton>(fixture.view(), "cleanButton");
    QVERIFY(clean->isEnabled());
    // The answer must be in place before the click, because the click itself raises the question;
    // the request is read straight afterwards.
    MessageBox::setNextAnswer(MessageBox::Answer::confirmed);
    QTest::mouseClick(clean, Qt::LeftButton);
    // The two locations are the Claude and Codex caches; the protected file is file-0.bin of the
    // first.
    QVERIFY(MessageBox::lastRequest()->message.startsWith(
        QStringLiteral("This selection contains 2 reviewed locations and 1 protected file.")));
    // Deletion runs in the background, so the disk may be checked only after this wait.
    QVERIFY(waitUntilIdle(fixture.model()));

    QCOMPARE(fixture.view().statusLine()->text(), QStringLiteral("Cleanup finished successfully."));
    QVERIFY(std::filesystem::exists(claude.front()));
    // Starts at 1 because index 0 is the protected file.
    for (std::size_t index = 1; index < claude.size(); ++index) QVERIFY(!std::filesystem::exists(claude[index]));
    for (const auto& gone : codex) QVERIFY(!std::filesystem::exists(gone));

    ResultsSection* results = fixture.view().dashboard()->resultsSection();
    QCOMPARE(results->title(), QStringLiteral("Cleanup results"));
    // Looked up afresh, because `row` was taken from the dry-run results and the section now shows
    // those of the cleanup.
    ResultsEntryRow* cleaned = results->entryRow("claude-cache");
    QCOMPARE(cleaned->statusSymbol()->symbol(), QStringLiteral("checkmark.circle.fill"));
    QTest::mouseClick(cleaned->disclosure()->toggleButton(), Qt::LeftButton);
    const auto kept = cleaned->findChildren<PathText*>("keptPath");
    // Exactly one kept path: the protected file is listed and none of the deleted ones are.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.front()->path(), claude.front().native());
    // The button that the dry run enabled is off once the cleanup is over, so the same review
    // cannot be run twice.
    QVERIFY(!clean->isEnabled());
}

QTEST_MAIN(CleanupFlowTest)
#include "cleanup_flow_test.moc"
