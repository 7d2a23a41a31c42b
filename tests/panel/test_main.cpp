// The panel's tests share one application object, as the program does.
#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "panel/process1.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    delete process1;
    process1 = nullptr;
    return status;
}
