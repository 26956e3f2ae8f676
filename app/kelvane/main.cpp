#include "mainwnd/CommandLine.h"
#include "mainwnd/RenamerApp.h"
#include "parallel/FreeMemory.h"
#include "res/Resources.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    UseFewArenas();
    // Before any window: --help and --version answer where no display is.
    CCommandLine commandLine;
    commandLine.Parse(argc, argv);
    if (commandLine.GetAction() != CCommandLine::ActionRun)
        return commandLine.PrintAndExitCode();
    const std::string noDisplay = CCommandLine::NoDisplayMessage(
        std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
    if (!noDisplay.empty())
    {
        std::fputs(noDisplay.c_str(), stderr);
        return 1;
    }

    // Qt sees no argument: every one is a path of ours, whatever it looks like.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Message boxes carry the program's own name, whatever the executable is called.
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.kelvane.Kelvane"));
    QApplication::setWindowIcon(LoadAppIcon());
    CRenamerApp theApp(commandLine.Paths(), commandLine.RuleSet());
    theApp.InitInstance();
    return 0;
}
