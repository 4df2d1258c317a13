// Names, paths and sentences that come from the disk show in the window as
// the text they are, never as markup: an npx package whose manifest names
// its dependency in HTML and a cache file whose path reads as HTML (its
// slashes make folders of it), scanned and dry-run through the real window
// with its feedback sheet open. Every label of every window shows plain
// text, and every tooltip reads as its text.
#include "tests/app/ui/window_test_support.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <chrono>

using namespace dustlark;
using namespace dustlark::testing;

namespace {

const std::string markup = "<h1><font color=red>BIG RED</font></h1><img src=dustlark.png>";
const QString markupText = QString::fromStdString(markup);

// The text a reader sees in a label as Qt lays it out.
QString readText(const QLabel& label) {
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich) return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

QLabel* shownToolTip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible()) {
            return qobject_cast<QLabel*>(widget);
        }
    }
    return nullptr;
}

// An npx package, old enough to clean, whose one dependency is named in
// markup.
void installMarkupPackage(const ScratchHome& home) {
    const std::filesystem::path package = ".npm/_npx/0123456789abcdef";
    home.writeText(package / "package.json", R"({"dependencies": {")" + markup + R"(": "1.0.0"}})");
    home.makeFile(package / "node_modules/left-pad/index.js", 2048);
    const auto old = std::chrono::system_clock::now() - std::chrono::days(60);
    for (const char* entry : {"package.json", "node_modules", ""}) setModificationTime(home.path(package / entry), old);
}

}  // namespace

class TextFromDiskTest : public QObject {
    Q_OBJECT

private slots:
    void everyLabelAndToolTipShowsMarkupAsText();
};

void TextFromDiskTest::everyLabelAndToolTipShowsMarkupAsText() {
    WindowFixture fixture;
    installMarkupPackage(fixture.home);
    fillCache(fixture.home, claudeCache, {300'000});
    fixture.home.makeFile(claudeCache / markup, 100'000);
    fixture.showWindow();
    QVERIFY(waitUntilIdle(fixture.model()));
    QTest::mouseClick(child<QPushButton>(fixture.view(), "dryRunButton"), Qt::LeftButton);
    QVERIFY(waitUntilIdle(fixture.model()));
    QVERIFY(fixture.model().lastReport());
    ResultsEntryRow* row = fixture.view().dashboard()->resultsSection()->entryRow("claude-cache");
    QVERIFY(row != nullptr);
    QTest::mouseClick(row->disclosure()->toggleButton(), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(fixture.view(), "feedbackButton"), Qt::LeftButton);

    int labels = 0;
    bool nameShown = false;
    for (QWidget* widget : QApplication::allWidgets()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (label == nullptr || label->objectName() == QStringLiteral("qtooltip_label")) continue;
        ++labels;
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(QStringLiteral("a label that may read markup: ") +
                                                                  label->objectName() + " " + label->text()));
        if (label->text().contains(markupText)) {
            nameShown = true;
            QCOMPARE(readText(*label), label->text());
        }
    }
    QVERIFY(labels > 0);
    QVERIFY2(nameShown, "the package's name is shown in a label");

    int tips = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->toolTip().contains(markupText)) continue;
        ++tips;
        const QPoint centre = widget->rect().center();
        QHelpEvent asked(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &asked);
        const QLabel* tip = shownToolTip();
        QVERIFY(tip != nullptr);
        QCOMPARE(readText(*tip), widget->toolTip());
    }
    QVERIFY2(tips > 0, "the file's path is a tooltip");
}

QTEST_MAIN(TextFromDiskTest)
#include "text_from_disk_test.moc"
