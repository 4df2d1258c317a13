// Dustlark, the windowed application.
#include "app/model/worker_threads.h"
#include "app/ui/dustlark_app.h"
#include "app/ui/single_instance.h"
#include "app/ui/style/symbols.h"
#include "core/platform/child_process_groups.h"
#include "core/platform/file_size_limit.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <optional>

int main(int argc, char* argv[]) {
    // A log that reaches a file-size limit loses its entry, not the window.
    dustlark::FileSizeLimit::failWritesPastIt();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dustlark"));
    QApplication::setOrganizationDomain(QStringLiteral("orvel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.orvel.Dustlark"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(dustlark::Symbols::applicationIcon());

    // A second start brings the running window forward instead of opening
    // another one over the same home folder.
    std::optional<dustlark::SingleInstance> instance(std::in_place);
    if (!instance->claim()) return 0;

    dustlark::DustlarkApp app;
    QObject::connect(&*instance, &dustlark::SingleInstance::activationRequested, &app,
                     &dustlark::DustlarkApp::bringWindowForward);
    app.window().show();
    const int status = QApplication::exec();
    // The window has closed. The model lets the application end only once no
    // deletion runs, and starts no further step after that: what may still
    // run on a worker thread is a scan, a dry run or the checks before a
    // cleanup, which remove nothing and are cut off. A later start may open a
    // new window now.
    instance.reset();
    // The tool queries end, and no new one starts.
    dustlark::ChildProcessGroups::stopAllAndStartNoMore(SIGTERM);
    // A worker thread that still runs (one that waits on a file system that
    // does not answer) is not waited for: the process ends without it, and
    // the model, which that thread's work reports to, stays until the end.
    if (dustlark::WorkerThreads::running() > 0) std::_Exit(status);
    return status;
}
