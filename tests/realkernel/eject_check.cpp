// The panel's Eject on a real kernel's hot-plug slots. The window keeps its
// default slot files, so the real /bin/sh listing and the real power write run.
// The simulated card has drive 0 on bus 03, the bus behind the guest's
// hot-plug slot 3. First the card has slots of its own, and the guest's slots
// are left alone. Then its slots folder leads to the guest's (a link, a link
// climbing out, a bind mount): the power write is refused, and nothing of the
// guest changes. Last, with the variable unset, the Eject takes the kernel's
// own slots, and the kernel powers slot 3 off.
//   guest_eject_check TOOL_FOLDER      the folder that holds slotlamp, for the simulated cards
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "panel/mainwindow.h"
#include "panel/process1.h"
#include "plx/os_files.h"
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
// QEMU's NVMe controller, the only device this check powers off.
constexpr const char EJECTED_VENDOR[] = "0x1b36";
constexpr const char EJECTED_DEVICE_ID[] = "0x0010";
constexpr uint8_t REMOVED_LED_CODE = 7;
constexpr const char POWER_FAIL_LINE[] = "error:slot power off fail!";
// Where the stand-in tool of the last Eject lives and what it records.
constexpr const char STAND_IN_FOLDER[] = "/tmp/stand-in";
constexpr const char STAND_IN_RUNS[] = "runs";

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return in ? text : "(unreadable)";
}

std::string wholeFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// Drive 0's Eject in a real window; the log's lines, or none when the window
// lacks its Eject or log.
QStringList clickEject(guest::Report& report, const std::string& label)
{
    MainWindow window;
    window.show();
    QPushButton* eject = window.findChild<QPushButton*>(QStringLiteral("pushButton_p0Eject"));
    QTextEdit* log = window.findChild<QTextEdit*>(QStringLiteral("textEdit"));
    if (!report.check(label + ": the window has its Eject and log", eject && log))
        return {};
    eject->click();
    return log->toPlainText().split(QLatin1Char('\n'));
}

void checkPlainLog(guest::Report& report, const std::string& label, const QStringList& lines)
{
    report.check(label + ": the log reads exactly *Eject NVMe Port0, *Done.",
                 lines == QStringList{QStringLiteral("*Eject NVMe Port0"), QStringLiteral("*Done.")},
                 lines.join(QLatin1Char('|')).toStdString());
}

void checkLedCode(guest::Report& report, const std::string& label, const simcard::SimTree& card)
{
    const uint32_t word = card.ledWord(0);
    report.check(label + ": drive 0's LED word ends with code 7", (word >> 8 & 0xFF) == REMOVED_LED_CODE,
                 guest::hex32(word));
}

// Both snapshots of the guest alike: no slot powered off, no device gone.
void checkGuestUntouched(guest::Report& report, const std::string& label,
                         const std::map<std::string, std::string>& slotsBefore,
                         const std::set<std::string>& devicesBefore)
{
    const std::map<std::string, std::string> slotsAfter = kernelSlots();
    report.check(label + ": every slot of the guest (" + std::to_string(slotsBefore.size()) + ") stays powered",
                 slotsAfter == slotsBefore, listed(slotsAfter));
    const std::set<std::string> devicesAfter = kernelDevices();
    report.check(label + ": every device of the guest (" + std::to_string(devicesBefore.size()) + ") stays",
                 devicesAfter == devicesBefore, std::to_string(devicesAfter.size()) + " now");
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
    (void)::setenv("PLXPCI_SYSFS_ROOT", card.root().c_str(), 1);
    checkPlainLog(report, label, clickEject(report, label));

    report.check(label + ": the card's slot " + simcard::slotName(0, 0) + " of drive 0 is powered off",
                 card.slotPower(0, 0) == "0\n", card.slotPower(0, 0));
    report.check(label + ": the card's slot " + simcard::slotName(0, 1) + " stays powered",
                 card.slotPower(0, 1) == "1\n", card.slotPower(0, 1));
    checkGuestUntouched(report, label, slotsBefore, devicesBefore);
    checkLedCode(report, label, card);
}

// The guest's slots bind-mounted on a folder, unmounted again before the
// card that holds the folder is removed.
class BindMount {
public:
    BindMount(const fs::path& source, const fs::path& target) : target_(target)
    {
        mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        error_ = errno;
    }
    ~BindMount()
    {
        if (mounted_)
            (void)::umount2(target_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    fs::path target_;
    bool mounted_;
    int error_;
};

enum class Way { Link, RelativeLink, BindMount };

// "../" for each folder of an absolute path: from there back to /.
std::string climbToTop(const fs::path& folder)
{
    std::string ups;
    for (const fs::path& part : folder.relative_path())
        if (!part.empty())
            ups += "../";
    return ups;
}

// The card's slots folder leads to the guest's: the Eject finds slot 3 in the
// listing, the jail refuses its power write, and the log says so.
void checkLedOut(guest::Report& report, Way way, const std::string& label)
{
    const std::map<std::string, std::string> slotsBefore = kernelSlots();
    const std::set<std::string> devicesBefore = kernelDevices();

    simcard::SimTree card;
    addCard(card);
    const uint32_t ledWordBefore = card.ledWord(0);
    const fs::path cardSlots = fs::path(card.root()) / "bus/pci/slots";
    std::error_code error;
    if (way != Way::BindMount) {
        fs::remove_all(cardSlots);
        const fs::path target = way == Way::Link
                                    ? KERNEL_SLOTS
                                    : fs::path(climbToTop(cardSlots.parent_path())) / KERNEL_SLOTS.relative_path();
        fs::create_directory_symlink(target, cardSlots, error);
    }
    // Declared after the card, so that it is unmounted before the card goes.
    std::optional<BindMount> mount;
    if (way == Way::BindMount)
        mount.emplace(KERNEL_SLOTS, cardSlots);
    const bool ledOut = mount ? mount->mounted() : !error;
    if (!report.check(label + ": the card's bus/pci/slots leads to the guest's", ledOut,
                      mount ? std::strerror(mount->error()) : error.message()))
        return;
    const bool listed3 = fs::exists(cardSlots / EJECTED_SLOT / "address");
    if (!report.check(label + ": slot 3 shows through it", listed3, "no " + (cardSlots / EJECTED_SLOT).string()))
        return;

    (void)::setenv("PLXPCI_SYSFS_ROOT", card.root().c_str(), 1);
    const QStringList lines = clickEject(report, label);
    // The jail's own words for a path that leaves the root or crosses a mount.
    plx::os::Opened refused;
    refused.status = plx::os::OpenStatus::Refused;
    const std::string errorLine = std::string(POWER_FAIL_LINE) + " " + (cardSlots / EJECTED_SLOT / "power").string() +
                                  ": " + plx::os::describe(refused);
    report.check(label + ": the log reads *Eject NVMe Port0, the power-off error naming slot 3's power file and "
                         "the jail's refusal, *Done.",
                 lines == QStringList{QStringLiteral("*Eject NVMe Port0"), QString::fromStdString(errorLine),
                                      QStringLiteral("*Done.")},
                 lines.join(QLatin1Char('|')).toStdString());
    checkGuestUntouched(report, label, slotsBefore, devicesBefore);
    const uint32_t ledWordAfter = card.ledWord(0);
    report.check(label + ": no removal run, drive 0's LED word as it was", ledWordAfter == ledWordBefore,
                 guest::hex32(ledWordBefore) + " became " + guest::hex32(ledWordAfter));
}

// A stand-in for ./slotlamp: the probe's answer, drive 0's report for `bus`,
// and a record of every run in the panel's folder.
bool writeStandIn(const fs::path& folder, const std::string& bus)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path tool = folder / "slotlamp";
    {
        std::ofstream out(tool);
        out << "#!/bin/sh\n"
               "echo \"$1 $2\" >>"
            << STAND_IN_RUNS
            << "\n"
               "case \"$1 $2\" in\n"
               "'z z') echo 55 ;;\n"
               "'0 z') printf '%s 08\\n' "
            << bus
            << " ;;\n"
               "esac\n";
        if (!out)
            return false;
    }
    fs::permissions(tool, fs::perms::owner_all, error);
    return !error;
}

// The variable unset: the kernel's listing and power write. The kernel powers
// slot 3 off and removes its drive; the removal run follows.
void checkKernelSlots(guest::Report& report)
{
    const std::string label = "kernel's slots";
    report.check(label + ": slot 3 is powered before", slotPower(EJECTED_SLOT) == "1", slotPower(EJECTED_SLOT));
    report.check(label + ": its drive is there before", present(EJECTED_DEVICE), "missing");
    const fs::path ejected = KERNEL_DEVICES / EJECTED_DEVICE;
    const std::string ids = firstLine(ejected / "vendor") + ":" + firstLine(ejected / "device");
    if (!report.check(label + ": its drive is QEMU's NVMe controller, the one to power off",
                      ids == std::string(EJECTED_VENDOR) + ":" + EJECTED_DEVICE_ID, ids))
        return;
    // "0000:03:00": the bus behind the slot, as the drive report gives it.
    const std::string address = firstLine(KERNEL_SLOTS / EJECTED_SLOT / "address");
    const std::string bus = address.size() == 10 ? address.substr(5, 2) : std::string();
    const bool standIn = bus.size() == 2 && writeStandIn(STAND_IN_FOLDER, bus) && ::chdir(STAND_IN_FOLDER) == 0;
    if (!report.check(label + ": the panel's folder holds a stand-in tool that reports bus " + bus, standIn,
                      "slot 3's address reads '" + address + "'"))
        return;

    (void)::unsetenv("PLXPCI_SYSFS_ROOT");
    checkPlainLog(report, label, clickEject(report, label));

    report.check(label + ": slot 3 is powered off", slotPower(EJECTED_SLOT) == "0", slotPower(EJECTED_SLOT));
    report.check(label + ": the kernel removed " + std::string(EJECTED_DEVICE), !present(EJECTED_DEVICE),
                 "still there");
    for (const char* slot : KEPT_SLOTS)
        report.check(label + ": slot " + slot + " stays powered", slotPower(slot) == "1", slotPower(slot));
    for (const char* device : KEPT_DEVICES)
        report.check(label + ": " + std::string(device) + " stays", present(device), "gone");
    const std::string runs = wholeFile(fs::path(STAND_IN_FOLDER) / STAND_IN_RUNS);
    report.check(label + ": the tool ran the probe, the drive report and the removal run", runs == "z z\n0 z\n0 h\n",
                 runs);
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
            checkLedOut(report, Way::Link, "slots link");
            checkLedOut(report, Way::RelativeLink, "slots link climbing out");
            checkLedOut(report, Way::BindMount, "slots bind mount");
            checkKernelSlots(report);
        }
    }
    delete process1;
    process1 = nullptr;
    return report.failed() == 0 ? 0 : 1;
}
