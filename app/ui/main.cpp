// Dustlark, the windowed application.
#include <QApplication>

#include "app/ui/dustlark_app.h"
#include "app/ui/style/symbols.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dustlark"));
    QApplication::setOrganizationDomain(QStringLiteral("orvel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.orvel.Dustlark"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(dustlark::Symbols::applicationIcon());

    dustlark::DustlarkApp app;
    app.window().show();
    return QApplication::exec();
}
