// The entry of the windowed application: owns the one application model for
// the life of the process and the one window, titled with the release title,
// whose content is the ContentView. Its "Maintenance" menu holds "Scan Again"
// (Ctrl+R) and "Dry Run Selected", disabled while the model works or nothing
// selectable is selected; no command opens a second window. Each time the
// application becomes active the weekly-maintenance status is refreshed.
//
// Quitting goes through the model: "Quit App" asks it, and so does closing
// the window while a scan or a dry-run or cleanup sequence runs. The
// application ends when the model lets it: at once, unless a deletion is
// under way, which is never cut off out of sight; the window then stays open
// until the deletion's result is in, unless a later start of the program
// asks for the window, which calls the quit off.
#pragma once

#include "app/model/app_model.h"
#include "app/ui/content_view.h"
#include "app/ui/dialogs/file_save_dialog.h"

#include <QAction>
#include <QMainWindow>

#include <memory>

namespace dustlark {

class DustlarkApp : public QObject {
    Q_OBJECT
public:
    // Without a save dialog among the services, the report export asks with
    // a file dialog over the window.
    explicit DustlarkApp(AppModelServices services = {}, QObject* parent = nullptr);
    ~DustlarkApp() override;

    AppModel& model() const { return *model_; }
    QMainWindow& window() const { return *window_; }
    ContentView& contentView() const { return *contentView_; }
    QAction* scanAction() const { return scanAction_; }
    QAction* dryRunAction() const { return dryRunAction_; }

    // Reacts to the application becoming active (or anything else).
    void applicationStateChanged(Qt::ApplicationState state);
    // Shows the window, restored and raised, and asks for it to be active;
    // a quit that waits for a deletion is called off.
    void bringWindowForward();

protected:
    // Holds the window open when it is closed while the model works.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshCommands();

    std::shared_ptr<FileSaveDialog> saveDialog_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QMainWindow> window_;
    ContentView* contentView_ = nullptr;
    QAction* scanAction_ = nullptr;
    QAction* dryRunAction_ = nullptr;
};

}  // namespace dustlark
