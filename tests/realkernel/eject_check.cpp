// The panel's Eject on a real kernel's hot-plug slots. The window keeps its
// default slot files, so the real /bin/sh listing and the real power write run;
// the card itself is simulated, with drive 0 on bus 03, the bus behind the
// guest's hot-plug slot 3.
//   guest_eject_check TOOL_FOLDER      the folder that holds slotlamp
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel/mainwindow.h"
#include "panel/process1.h"
#include "tests/realkernel/guest_check.h"
#include "tests/support/sim_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr int EJECTED_SLOT = 3;
constexpr const char EJECTED_DEVICE[] = "0000:03:00.0";
constexpr const char* KEPT_DEVICES[] = {"0000:01:00.0", "0000:02:00.0"};
constexpr uint8_t REMOVED_LED_CODE = 7;

std::string slotPower(int slot)
{
    std::ifstream in("/sys/bus/pci/slots/" + std::to_string(slot) + "/power");
    std::string text;
    std::getline(in, text);
    return in ? text : "(unreadable)";
}

bool present(const char* device)
{
    return fs::exists(fs::path("/sys/bus/pci/devices") / device);
}

void checkEject(guest::Report& report, const char* toolFolder)
{
    report.check("eject: slot 3 is powered before", slotPower(EJECTED_SLOT) == "1", slotPower(EJECTED_SLOT));
    report.check("eject: its drive is there before", present(EJECTED_DEVICE), "missing");

    simcard::SimTree card;
    simcard::SwitchSpec spec;
    spec.drives[0].status = 0x08;
    spec.drives[1].status = 0x08;
    (void)card.addSwitch(spec);
    if (!report.check("eject: the simulated drive 0 sits on bus 03", simcard::switchAddresses(0).drive[0].bus == 0x03))
        return;
    (void)::setenv("PLXPCI_SYSFS_ROOT", card.root().c_str(), 1);
    if (!report.check("eject: run from the tool's folder", ::chdir(toolFolder) == 0, toolFolder))
        return;

    {
        MainWindow window;
        window.show();
        QPushButton* eject = window.findChild<QPushButton*>(QStringLiteral("pushButton_p0Eject"));
        QTextEdit* log = window.findChild<QTextEdit*>(QStringLiteral("textEdit"));
        if (!report.check("eject: the window has its Eject and log", eject && log))
            return;
        eject->click();
        const QString text = log->toPlainText();
        report.check("eject: the log reads exactly *Eject NVMe Port0, *Done.",
                     text == QStringLiteral("*Eject NVMe Port0\n*Done."), text.toStdString());
    }

    report.check("eject: slot 3 is powered off", slotPower(EJECTED_SLOT) == "0", slotPower(EJECTED_SLOT));
    report.check("eject: the kernel removed " + std::string(EJECTED_DEVICE), !present(EJECTED_DEVICE), "still there");
    for (int slot : {1, 2})
        report.check("eject: slot " + std::to_string(slot) + " stays powered", slotPower(slot) == "1", slotPower(slot));
    for (const char* device : KEPT_DEVICES)
        report.check("eject: " + std::string(device) + " stays", present(device), "gone");
    const uint32_t word = card.ledWord(0);
    report.check("eject: drive 0's LED word ends with code 7", (word >> 8 & 0xFF) == REMOVED_LED_CODE,
                 guest::hex32(word));
}

} // namespace

int main(int argc, char** argv)
{
    guest::refuseOutsideTestGuest("guest_eject_check");
    if (argc != 2) {
        std::fprintf(stderr, "usage: guest_eject_check TOOL_FOLDER\n");
        return 2;
    }
    guest::Report report;
    {
        QApplication app(argc, argv);
        checkEject(report, argv[1]);
    }
    delete process1;
    process1 = nullptr;
    return report.failed() == 0 ? 0 : 1;
}
