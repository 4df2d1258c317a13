#include "app/ui/dustlark_app.h"

#include "app/model/bundle/app_release.h"
#include "app/ui/model_observer.h"
#include "app/ui/plain_tool_tips.h"
#include "app/ui/style/symbols.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>

namespace dustlark {

namespace {

AppModelServices withSaveDialog(AppModelServices services, const std::shared_ptr<FileSaveDialog>& fallback) {
    if (!services.saveDialog) services.saveDialog = fallback;
    return services;
}

}  // namespace

DustlarkApp::DustlarkApp(AppModelServices services, QObject* parent)
    : QObject(parent),
      saveDialog_(std::make_shared<FileSaveDialog>()),
      model_(std::make_unique<AppModel>(withSaveDialog(std::move(services), saveDialog_))),
      window_(std::make_unique<QMainWindow>()) {
    saveDialog_->setParentWindow(window_.get());
    window_->setObjectName(QStringLiteral("mainWindow"));
    window_->setWindowTitle(AppRelease::displayTitle());
    window_->setWindowIcon(Symbols::applicationIcon());
    contentView_ = new ContentView(*model_);
    window_->setCentralWidget(contentView_);

    QMenu* maintenance = window_->menuBar()->addMenu(tr("&Maintenance"));
    maintenance->setObjectName(QStringLiteral("maintenanceMenu"));
    scanAction_ = maintenance->addAction(tr("Scan Again"));
    scanAction_->setObjectName(QStringLiteral("scanAgainAction"));
    scanAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    dryRunAction_ = maintenance->addAction(tr("Dry Run Selected"));
    dryRunAction_->setObjectName(QStringLiteral("dryRunSelectedAction"));
    connect(scanAction_, &QAction::triggered, model_.get(), [this] { model_->scan(); });
    connect(dryRunAction_, &QAction::triggered, model_.get(), [this] { model_->runCleanup(CleanupRun::dryRun); });

    window_->installEventFilter(this);
    // Every tooltip of every window shows its text as it is.
    qApp->installEventFilter(new PlainToolTips(this));
    // Queued, so that the control that asked has finished with its event.
    connect(model_.get(), &AppModel::readyToQuit, qApp, &QApplication::quit, Qt::QueuedConnection);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &DustlarkApp::applicationStateChanged);
    ModelObserver::observe(*model_, this, [this] { refreshCommands(); });
    refreshCommands();
}

DustlarkApp::~DustlarkApp() {
    // The window's views refer to the model: they go first.
    window_.reset();
}

void DustlarkApp::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) model_->refreshScheduleStatus();
}

void DustlarkApp::bringWindowForward() {
    // Whoever asks for the window wants to keep it.
    model_->cancelQuit();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool DustlarkApp::eventFilter(QObject* watched, QEvent* event) {
    // Closing the window ends the application as "Quit App" does: while a
    // deletion runs that waits, with the window open. Otherwise the window
    // closes, also when the application's own quit closes it.
    if (watched == window_.get() && event->type() == QEvent::Close && model_->isWorking() && !model_->isQuitting()) {
        model_->requestQuit();
        if (!model_->isQuitting()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DustlarkApp::refreshCommands() {
    const bool working = model_->isWorking();
    scanAction_->setEnabled(!working);
    dryRunAction_->setEnabled(!working && !model_->selectedCandidates().empty());
}

}  // namespace dustlark
