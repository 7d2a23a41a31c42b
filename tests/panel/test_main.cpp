// The panel's tests share one application object, as the program does, and
// one runtime folder of their own, made fresh for each run.
#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "panel/process1.h"
#include "tests/support/temp_folder.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as ctest's discovery does) needs no window system.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Offscreen whatever the desktop names; the window test is the one on a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // mkdtemp makes it with mode 0700, as Qt wants a runtime folder.
    const testing_support::TempFolder runtime("panel_tests.runtime.");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    delete process1;
    process1 = nullptr;
    return status;
}
