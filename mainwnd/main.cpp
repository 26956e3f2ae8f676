#include "mainwnd/RenamerApp.h"
#include "res/Resources.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Message boxes carry the program's own name, whatever the executable is called.
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.kelvane.Kelvane"));
    QApplication::setWindowIcon(LoadAppIcon());
    CRenamerApp theApp;
    theApp.InitInstance();
    return 0;
}
