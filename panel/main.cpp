// slotpanel: the ORVANTA DUO control window. Run it from the folder that holds
// slotlamp and zarn_logo.jpg.
#include <QApplication>
#include <QProcess>

#include "panel/mainwindow.h"
#include "panel/process1.h"

int main(int argc, char* argv[])
{
    int status = 0;
    {
        QApplication app(argc, argv);
        MainWindow window;
        window.show();
        status = app.exec();
    } // the window goes first, then the application object

    // The window has closed and killed it; nothing uses it any more.
    delete process1;
    process1 = nullptr;
    return status;
}
