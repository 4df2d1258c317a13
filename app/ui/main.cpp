// Dustlark, the windowed application.
#include "app/ui/dustlark_app.h"
#include "app/ui/single_instance.h"
#include "app/ui/style/symbols.h"

#include <QApplication>
#include <QThreadPool>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dustlark"));
    QApplication::setOrganizationDomain(QStringLiteral("orvel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.orvel.Dustlark"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(dustlark::Symbols::applicationIcon());

    // A second start brings the running window forward instead of opening
    // another one over the same home folder.
    dustlark::SingleInstance instance;
    if (!instance.claim()) return 0;

    dustlark::DustlarkApp app;
    QObject::connect(&instance, &dustlark::SingleInstance::activationRequested, &app,
                     &dustlark::DustlarkApp::bringWindowForward);
    app.window().show();
    const int status = QApplication::exec();
    // The application ends only once no work runs; should a worker thread
    // still be busy, it finishes before the claim above is given up, so a
    // later start never opens a second window over a home folder that is
    // still being changed.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
