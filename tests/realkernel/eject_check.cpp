// The panel's Eject on a real kernel's hot-plug slots. The window keeps its
// default slot files, so the real /bin/sh listing and the real power write run;
// the card itself is simulated, with drive 0 on bus 03, the bus behind the
// guest's hot-plug slot 3. First the card has slots of its own, and the
// guest's slots are left alone; then its slots folder leads to the guest's,
// and the kernel powers slot 3 off.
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
#include <map>
#include <set>
#include <string>

#include "panel/mainwindow.h"
#include "panel/process1.h"
#include "tests/realkernel/guest_check.h"
#include "tests/support/sim_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path KERNEL_SLOTS = "/sys/bus/pci/slots";
const fs::path KERNEL_DEVICES = "/sys/bus/pci/devices";
constexpr const char EJECTED_SLOT[] = "3";
constexpr const char EJECTED_DEVICE[] = "0000:03:00.0";
constexpr const char* KEPT_SLOTS[] = {"1", "2"};
constexpr const char* KEPT_DEVICES[] = {"0000:01:00.0", "0000:02:00.0"};
constexpr uint8_t REMOVED_LED_CODE = 7;

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return in ? text : "(unreadable)";
}

std::string slotPower(const char* slot)
{
    return firstLine(KERNEL_SLOTS / slot / "power");
}

bool present(const char* device)
{
    return fs::exists(KERNEL_DEVICES / device);
}

// Every slot of the guest with what its power file reads.
std::map<std::string, std::string> kernelSlots()
{
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(KERNEL_SLOTS, error))
        found[entry.path().filename().string()] = firstLine(entry.path() / "power");
    return found;
}

std::set<std::string> kernelDevices()
{
    std::set<std::string> devices;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(KERNEL_DEVICES, error))
        devices.insert(entry.path().filename().string());
    return devices;
}

std::string listed(const std::map<std::string, std::string>& powers)
{
    std::string text;
    for (const auto& [name, power] : powers)
        text += (text.empty() ? "" : ", ") + name + "=" + power;
    return text;
}

// A card whose drives are both active, drive 0 on bus 03 like the guest's slot 3.
void addCard(simcard::SimTree& card)
{
    simcard::SwitchSpec spec;
    spec.drives[0].status = 0x08;
    spec.drives[1].status = 0x08;
    (void)card.addSwitch(spec);
}

// Drive 0's Eject in a real window, with the device layer's root at `card`.
void clickEject(guest::Report& report, const std::string& label, const simcard::SimTree& card)
{
    (void)::setenv("PLXPCI_SYSFS_ROOT", card.root().c_str(), 1);
    MainWindow window;
    window.show();
    QPushButton* eject = window.findChild<QPushButton*>(QStringLiteral("pushButton_p0Eject"));
    QTextEdit* log = window.findChild<QTextEdit*>(QStringLiteral("textEdit"));
    if (!report.check(label + ": the window has its Eject and log", eject && log))
        return;
    eject->click();
    const QString text = log->toPlainText();
    report.check(label + ": the log reads exactly *Eject NVMe Port0, *Done.",
                 text == QStringLiteral("*Eject NVMe Port0\n*Done."), text.toStdString());
}

void checkLedCode(guest::Report& report, const std::string& label, const simcard::SimTree& card)
{
    const uint32_t word = card.ledWord(0);
    report.check(label + ": drive 0's LED word ends with code 7", (word >> 8 & 0xFF) == REMOVED_LED_CODE,
                 guest::hex32(word));
}

// A simulated card with slots of its own: its slot goes off, the guest's stay on.
void checkOwnSlots(guest::Report& report)
{
    const std::string label = "own slots";
    const std::map<std::string, std::string> slotsBefore = kernelSlots();
    const std::set<std::string> devicesBefore = kernelDevices();
    const auto ejected = slotsBefore.find(EJECTED_SLOT);
    report.check(label + ": the guest has its three slots, slot 3 powered",
                 slotsBefore.size() == 3 && ejected != slotsBefore.end() && ejected->second == "1",
                 listed(slotsBefore));

    simcard::SimTree card;
    addCard(card);
    clickEject(report, label, card);

    report.check(label + ": the card's slot " + simcard::slotName(0, 0) + " of drive 0 is powered off",
                 card.slotPower(0, 0) == "0\n", card.slotPower(0, 0));
    report.check(label + ": the card's slot " + simcard::slotName(0, 1) + " stays powered",
                 card.slotPower(0, 1) == "1\n", card.slotPower(0, 1));
    const std::map<std::string, std::string> slotsAfter = kernelSlots();
    report.check(label + ": every slot of the guest (" + std::to_string(slotsBefore.size()) + ") stays powered",
                 slotsAfter == slotsBefore, listed(slotsAfter));
    const std::set<std::string> devicesAfter = kernelDevices();
    report.check(label + ": every device of the guest (" + std::to_string(devicesBefore.size()) + ") stays",
                 devicesAfter == devicesBefore, std::to_string(devicesAfter.size()) + " now");
    checkLedCode(report, label, card);
}

// The card's slots folder leads to the guest's: the kernel powers slot 3 off.
void checkKernelSlots(guest::Report& report)
{
    const std::string label = "eject";
    report.check(label + ": slot 3 is powered before", slotPower(EJECTED_SLOT) == "1", slotPower(EJECTED_SLOT));
    report.check(label + ": its drive is there before", present(EJECTED_DEVICE), "missing");

    simcard::SimTree card;
    addCard(card);
    const fs::path cardSlots = fs::path(card.root()) / "bus/pci/slots";
    fs::remove_all(cardSlots);
    fs::create_directory_symlink(KERNEL_SLOTS, cardSlots);
    clickEject(report, label, card);

    report.check(label + ": slot 3 is powered off", slotPower(EJECTED_SLOT) == "0", slotPower(EJECTED_SLOT));
    report.check(label + ": the kernel removed " + std::string(EJECTED_DEVICE), !present(EJECTED_DEVICE),
                 "still there");
    for (const char* slot : KEPT_SLOTS)
        report.check(label + ": slot " + slot + " stays powered", slotPower(slot) == "1", slotPower(slot));
    for (const char* device : KEPT_DEVICES)
        report.check(label + ": " + std::string(device) + " stays", present(device), "gone");
    checkLedCode(report, label, card);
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
        if (report.check("eject: run from the tool's folder", ::chdir(argv[1]) == 0, argv[1]) &&
            report.check("eject: the simulated drive 0 sits on bus 03",
                         simcard::switchAddresses(0).drive[0].bus == 0x03)) {
            checkOwnSlots(report);
            checkKernelSlots(report);
        }
    }
    delete process1;
    process1 = nullptr;
    return report.failed() == 0 ? 0 : 1;
}
