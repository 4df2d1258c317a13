// Renders the README's pictures of the window from a fixture home folder: the
// dashboard after a scan, the dry-run results with a protected file, the
// cleanup confirmation and the feedback sheet over the window.
// scripts/screenshots.sh runs it on Xvfb (the xcb platform), or on the
// offscreen platform where Xvfb is not installed.
//
//   window_screenshots <output folder>
//
// The fixture home is a fresh temporary folder set as $HOME for this process
// only; the real home folder is never read. No application counts as open, so
// the pictures are the same whatever this machine runs (the user's Claude
// would block Claude's caches).
#include "app/model/app_model.h"
#include "app/model/bundle/application_bundle.h"
#include "app/model/cleanup_workers.h"
#include "app/ui/dustlark_app.h"
#include "app/ui/feedback_report_view.h"
#include "core/platform/platform_folders.h"
#include "core/platform/running_application_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using dustlark::DustlarkApp;

class NoOpenApplications : public dustlark::RunningApplicationList {
public:
    std::vector<dustlark::RunningApplication> runningApplications() const override { return {}; }
};

// Writes `size` bytes at `relative` below the home folder, placed where this
// system keeps that folder.
void writeFile(const QString& home, const char* relative, qint64 size) {
    const QString path =
        QString::fromStdString(dustlark::PlatformFolders::location(home.toStdString(), relative).string());
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    const QByteArray block(64 * 1024, 'd');
    for (qint64 written = 0; written < size; written += block.size()) {
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
}

// Caches of the desktop applications, one Adobe-managed cache that only the
// user may clear, and a few of the locations Dustlark never touches.
void buildFixtureHome(const QString& home) {
    constexpr qint64 megabyte = 1'000'000;
    writeFile(home, "Library/Application Support/Claude/Cache/Cache_Data/data_1", 9 * megabyte);
    writeFile(home, "Library/Application Support/Claude/Cache/Cache_Data/data_2", 4 * megabyte);
    writeFile(home, "Library/Application Support/Claude/Cache/Cache_Data/f_00a1c3", 2 * megabyte);
    writeFile(home, "Library/Application Support/Claude/Code Cache/js/index", 3 * megabyte);
    writeFile(home, "Library/Application Support/Claude/GPUCache/data_0", 1 * megabyte);
    writeFile(home, "Library/Caches/Codex/blob_storage/7f3e/blob", 6 * megabyte);
    writeFile(home, "Library/Caches/Codex/fsCachedData/0E1B2C", 2 * megabyte);
    writeFile(home, "Library/Caches/com.openai.codex/Cache.db", 3 * megabyte);
    writeFile(home, "Library/Application Support/Adobe/Common/Media Cache Files/clip.cfa", 5 * megabyte);
    for (const char* folder : {"Projects/app", "Documents", "Pictures", ".ssh", ".claude", "Desktop"}) {
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
    }
}

bool waitUntilIdle(const DustlarkApp& app) {
    return QTest::qWaitFor([&app] { return !app.model().isWorking(); }, 120'000);
}

// Lets the window lay itself out and draw before it is grabbed: on an X
// server, and more so at a scale factor above 1, the rows of a new scan take
// a few rounds of layout.
void settle() { QTest::qWait(500); }

bool save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    if (!image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The sheet drawn over the dimmed window, centred below the title area, as a
// window-modal sheet appears. The painter works in the window's own units, so
// pictures grabbed at a scale factor above 1 line up too.
QImage withSheet(const QImage& window, const QImage& sheet) {
    QImage result = window;
    QPainter painter(&result);
    const QRectF area(QPointF(0, 0), result.deviceIndependentSize());
    const QSizeF sheetSize = sheet.deviceIndependentSize();
    painter.fillRect(area, QColor(0, 0, 0, 40));
    const QPointF origin(std::round((area.width() - sheetSize.width()) / 2), 24);
    painter.fillRect(QRectF(origin + QPointF(3, 5), sheetSize), QColor(0, 0, 0, 50));
    painter.drawImage(origin, sheet);
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawRect(QRectF(origin, sheetSize).adjusted(0, 0, -1, -1));
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    setenv("HOME", qPrintable(home.path()), 1);
    buildFixtureHome(home.path());

    // The built bundle stands for the main bundle, so the title carries the
    // version from its Info dictionary.
    dustlark::ApplicationBundle::setMainLocationForTesting(std::filesystem::path(DUSTLARK_BUNDLE_DIR));

    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);

    dustlark::AppModelServices services;
    services.workers = dustlark::CleanupWorkers({}, [] { return std::make_shared<const NoOpenApplications>(); }, {});
    DustlarkApp app(std::move(services));
    QMainWindow& window = app.window();
    window.resize(1040, 820);
    window.show();
    if (!waitUntilIdle(app) || !app.model().snapshot()) return 1;
    settle();
    bool saved = save(window.grab().toImage(), output, QStringLiteral("dashboard.png"));

    // Dry run of the default selection, then protect one listed file.
    app.model().runCleanup(dustlark::CleanupRun::dryRun);
    if (!waitUntilIdle(app) || !app.model().lastReport()) return 1;
    dustlark::ResultsSection* results = app.contentView().dashboard()->resultsSection();
    const dustlark::MaintenanceReport& report = *app.model().lastReport();
    for (const dustlark::MaintenanceEntry& entry : report.entries) {
        if (!entry.supportsItemExclusions || entry.details.empty()) continue;
        dustlark::ResultsEntryRow* row = results->entryRow(entry.candidateID);
        row->disclosure()->setExpanded(true);
        app.model().toggleProtection(entry.candidateID, entry.details.front().path);
        break;
    }
    settle();
    auto* scrollArea = window.findChild<QScrollArea*>(QStringLiteral("dashboardScrollArea"));
    scrollArea->ensureWidgetVisible(results, 0, 0);
    settle();
    saved = save(window.grab().toImage(), output, QStringLiteral("dry-run-results.png")) && saved;

    // The cleanup confirmation that "Clean Now" opens, drawn over the window
    // and then cancelled, so nothing is cleaned.
    QImage confirmation;
    QTimer::singleShot(500, [&window, &confirmation] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;
        confirmation = withSheet(window.grab().toImage(), dialog->grab().toImage());
        dialog->close();
    });
    app.contentView().requestCleanup();
    if (confirmation.isNull() || app.model().isWorking()) return 1;
    saved = save(confirmation, output, QStringLiteral("confirmation.png")) && saved;

    // The feedback sheet with a few words written.
    scrollArea->ensureWidgetVisible(app.contentView().dashboard()->selectedCard());
    app.contentView().presentFeedback();
    settle();
    dustlark::FeedbackReportView* sheet = app.contentView().feedbackSheet();
    if (sheet == nullptr) return 1;
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("feedbackEditor"))
        ->setPlainText(QStringLiteral("The npm cache came back after a day. Is that expected?"));
    settle();
    saved = save(withSheet(window.grab().toImage(), sheet->grab().toImage()), output,
                 QStringLiteral("feedback-sheet.png")) &&
            saved;
    sheet->reject();
    return saved ? 0 : 1;
}
