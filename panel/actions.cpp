// The presence probe and the LED actions, Power on and Blink.
#include <QComboBox>
#include <QProcess>
#include <QTextEdit>

#include "panel/mainwindow.h"
#include "panel/process1.h"
#include "panel/tool_run.h"
#include "panel/ui_mainwindow.h"

namespace {

// Written to the log when the probe's output is not recognised; driverSupportChecked then returns
// 1 and every action stops before disabling any control.
const char DRIVER_ERROR_LINE[] = "ERROR: driver not install!!";
// How long Power on keeps the controls disabled after its run.
constexpr int POWER_ON_WAIT_MSEC = 8000;

} // namespace

int MainWindow::driverSupportChecked()
{
    // A local process, so the probe never touches process1, which Power on and Blink reuse.
    QProcess probe;
    runTool(probe, "z", "z");
    if (probeAnswered(probe.readAllStandardOutput()))
        return 0;
    ui->textEdit->setText(QString());
    ui->textEdit->append(QString::fromUtf8(DRIVER_ERROR_LINE));
    return 1;
}

void MainWindow::powerOn(const char* NVMeDriveID)
{
    // Ends any earlier run still on the shared process before it is reused, even when the probe
    // then fails.
    process1->close();
    process1->kill();
    if (driverSupportChecked() != 0)
        return;
    hideAllButton();
    runTool(*process1, NVMeDriveID, "a");
    // The controls stay disabled for eight seconds after the run, while delay_msec keeps
    // processing events.
    delay_msec(POWER_ON_WAIT_MSEC);
    showAllButton();
}

void MainWindow::blink(const char* NVMeDriveID, const QComboBox* patterns)
{
    process1->close();
    process1->kill();
    if (driverSupportChecked() != 0)
        return;
    hideAllButton();
    runTool(*process1, NVMeDriveID, patternForIndex(patterns->currentIndex()));
    showAllButton();
}

void MainWindow::on_pushButton_poweronP0_clicked()
{
    powerOn("0");
}

void MainWindow::on_pushButton_poweronP1_clicked()
{
    powerOn("1");
}

void MainWindow::on_pushButton_drive0_clicked()
{
    blink("0", ui->comboBox_drive0);
}

void MainWindow::on_pushButton_drive1_clicked()
{
    blink("1", ui->comboBox_drive1);
}
