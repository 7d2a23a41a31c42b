// Eject: power off the drive's PCI hot-plug slot, then play the removal pattern.
#include <QProcess>
#include <QTextEdit>

#include "panel/mainwindow.h"
#include "panel/slot_files.h"
#include "panel/slot_scan.h"
#include "panel/tool_run.h"
#include "panel/ui_mainwindow.h"

namespace {

const char SEARCH_FAIL_LINE[] = "error:search SysBus fail!";
const char POWER_FAIL_LINE[] = "error:slot power off fail!";
const char DONE_LINE[] = "*Done.";

} // namespace

void MainWindow::eject(int drive)
{
    const char* const NVMeDriveID = drive == 0 ? "0" : "1";
    if (driverSupportChecked() != 0)
        return;
    ui->textEdit->setText(QString());
    ui->textEdit->append(QString::fromUtf8(drive == 0 ? "*Eject NVMe Port0" : "*Eject NVMe Port1"));
    hideAllButton();

    // This action's own process; the shared one is left alone.
    QProcess process;
    runTool(process, NVMeDriveID, "z");
    const QByteArray driveReport = process.readAllStandardOutput();
    // The slots under the device layer's root: a simulated card's Eject stays on its own tree.
    const QByteArray root = slotSysfsRoot();
    const QByteArray listing = slotFiles.list(process, root);

    const SlotScan scan = scanSlotListing(listing, driveReport, slotPrefix(root));
    for (int i = 0; i < scan.foreignLines; ++i)
        ui->textEdit->append(QString::fromUtf8(SEARCH_FAIL_LINE));
    bool powerOffFailed = false;
    if (scan.found) {
        const QByteArray power = scan.slotDirectory + "/power";
        const SlotWrite result = slotFiles.write(root, power, QByteArray(POWER_OFF_BYTES));
        if (!result.written) {
            powerOffFailed = true;
            ui->textEdit->append(QString::fromUtf8(POWER_FAIL_LINE) + QLatin1Char(' ') +
                                 QString::fromUtf8(power + ": " + result.reason));
        }
    }

    // Played where no slot matched too, but never after a failed power-off:
    // its end tells the user the drive may be pulled.
    if (!powerOffFailed)
        runTool(process, NVMeDriveID, "h");
    showAllButton();
    ui->textEdit->append(QString::fromUtf8(DONE_LINE));
}

void MainWindow::on_pushButton_p1Eject_clicked()
{
    eject(1);
}

void MainWindow::on_pushButton_p0Eject_clicked()
{
    eject(0);
}
