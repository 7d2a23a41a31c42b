/*
 * Builds and edits a simulated sysfs PCI tree under a root folder for tests: a host bridge folder
 * holding, per switch, a root port, an upstream port and two downstream ports with hot-plug slots
 * and optional NVMe drives, each device a folder of config, vendor, device, class, irq, resource
 * and optionally resource0 files, linked from bus/pci/devices. Every file operation goes through
 * TreeFolder and SimFile, so nothing outside the root is reached. A default-constructed tree owns
 * a fresh temporary root and removes it when destroyed; one given a root either starts it (zero
 * switches) or works on an existing tree. addSwitch hands out switch numbers in order, and the
 * drive, slot, LED and status calls take those numbers.
 */
#include "tests/support/sim_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace simcard {

namespace {

constexpr uint16_t INTEL = 0x8086, ROOT_PORT_ID = 0x1901;
constexpr uint16_t PLX = 0x10B5, PEX8718 = 0x8718;
constexpr uint16_t SAMSUNG = 0x144D, NVME_SSD = 0xA808;
constexpr uint32_t BRIDGE_CLASS = 0x060400, NVME_CLASS = 0x010802;
// header() points the capability list at this offset, and the slot registers are addressed from
// it.
constexpr uint16_t PCIE_CAPABILITY = 0x68;
constexpr uint16_t SLOT_IMPLEMENTED = 0x0100; // in the capability's own register
constexpr uint16_t SLOT_CAPABILITIES = PCIE_CAPABILITY + 0x14;
// Power controller, hot-plug capable; the physical slot number in bits 31..19.
constexpr uint32_t HOT_PLUG_SLOT = 0x00000002 | 0x00000040;
constexpr uint16_t SLOT_STATUS = PCIE_CAPABILITY + 0x1A;
constexpr uint16_t PRESENCE_DETECTED = 0x0040;

// Slot numbers count from 100, two per switch.
unsigned physicalSlot(int n, int drive)
{
    // Switch 0's drives get 100 and 101; switch 1 drive 1 gets 100 + 3 = 103.
    return 100u + static_cast<unsigned>(2 * n + drive);
}
// Shifted left by four into the PCI Express capability register by header().
enum PortType : uint8_t { ENDPOINT = 0, ROOT_PORT = 4, UPSTREAM = 5, DOWNSTREAM = 6 };

void put8(std::vector<uint8_t>& c, size_t at, uint8_t v)
{
    c[at] = v;
}
// Little-endian, as config space is: put16(c, 0, 0x1234) stores 0x34 then 0x12; put32 writes its
// low half first.
void put16(std::vector<uint8_t>& c, size_t at, uint16_t v)
{
    c[at] = static_cast<uint8_t>(v);
    c[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& c, size_t at, uint32_t v)
{
    put16(c, at, static_cast<uint16_t>(v));
    put16(c, at + 2, static_cast<uint16_t>(v >> 16));
}

// A BAR as the kernel shows it: a file of the BAR's size that only root may map.
void writeBarFile(const TreeFolder& tree, const std::string& path, uint64_t bytes)
{
    // Create makes the file when missing (mode 0666 less the umask), resize gives it the BAR's
    // size, and only then is the mode narrowed to owner read-write.
    SimFile file(tree, path, SimFile::Access::Create);
    file.resize(bytes);
    file.setMode(S_IRUSR | S_IWUSR);
}

// Marks the folder as a card of ours, so that a later create may replace it.
void markCard(const TreeFolder& tree)
{
    // Checked with O_PATH | O_NOFOLLOW, so an existing marker, even a link, is left as it is; only
    // a missing one is written.
    if (tree.open(MARKER_NAME, O_PATH | O_NOFOLLOW).status == plx::os::OpenStatus::Missing)
        tree.writeWholeFile(MARKER_NAME, MARKER_TEXT);
}

std::string ownRoot()
{
    const std::string folder = testing_support::temporaryFolders();
    std::error_code error;
    // The parent of the new tree must be neither on a kernel file system nor below /sys or /proc
    // once resolved; the error code keeps weakly_canonical from throwing. A fresh folder prefixed
    // "simcard." is then made in it.
    if (onKernelFileSystem(folder) || !kernelFolderOf(std::filesystem::weakly_canonical(folder, error)).empty())
        throw std::runtime_error("TMPDIR " + folder + " is on a kernel file system or folder");
    return testing_support::makeTemporaryFolder(folder, "simcard.");
}

// The root of a tree to start there is made where missing; an existing tree's must be there.
std::string startedRoot(std::string root, int switches)
{
    // For an existing tree a missing root is not made, so the TreeFolder constructor refuses it.
    if (switches == 0)
        makeRootFolder(root);
    return root;
}

std::string hex(unsigned value, int digits)
{
    char text[32];
    // Formats as sysfs attribute files do, with 0x, zero padding to `digits` and a newline:
    // hex(0x10802, 6) gives "0x010802\n".
    std::snprintf(text, sizeof text, "0x%0*x\n", digits, value);
    return text;
}

// Standard header of a device with a PCI Express capability.
std::vector<uint8_t> header(uint16_t vendor, uint16_t device, uint32_t classCode, bool bridge, PortType type)
{
    // The full 4096 bytes of PCI Express config space; everything not set here stays zero.
    std::vector<uint8_t> c(4096, 0);
    put16(c, 0x00, vendor);
    put16(c, 0x02, device);
    put16(c, 0x04, 0x0406); // memory space, bus master, no INTx
    put16(c, 0x06, 0x0010); // capability list
    // Class code in the top three bytes of the dword at 0x08, revision 1 in the low byte.
    put32(c, 0x08, classCode << 8 | 0x01);
    put8(c, 0x0E, bridge ? 0x01 : 0x00);
    put8(c, 0x34, PCIE_CAPABILITY);
    put8(c, PCIE_CAPABILITY, 0x10); // PCI Express, last capability
    // Capability version 2 with the port type shifted in: ROOT_PORT gives 0x0042.
    put16(c, PCIE_CAPABILITY + 2, static_cast<uint16_t>(0x0002 | type << 4));
    return c;
}

std::vector<uint8_t> bridgeHeader(uint16_t vendor, uint16_t device, PortType type, uint8_t primary, uint8_t secondary,
                                  uint8_t subordinate)
{
    std::vector<uint8_t> c = header(vendor, device, BRIDGE_CLASS, true, type);
    // Primary, secondary and subordinate bus in the dword at 0x18: 0, 0x11, 0x13 gives 0x00131100.
    put32(c, 0x18, uint32_t{primary} | uint32_t{secondary} << 8 | uint32_t{subordinate} << 16);
    return c;
}

std::string resourceLines(uint64_t start, uint64_t bytes)
{
    std::string text;
    char line[80];
    // Seventeen lines; only the first carries a range, ending at start + bytes - 1, and with bytes
    // 0 every line is zero.
    for (int i = 0; i < 17; ++i) {
        if (i == 0 && bytes)
            std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(start),
                          static_cast<unsigned long long>(start + bytes - 1), 0x40200ULL);
        else
            std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", 0ULL, 0ULL, 0ULL);
        text += line;
    }
    return text;
}

// Each switch has 1 MiB of memory space: its own registers, then its drives'.
uint64_t switchBar0(int n)
{
    // Switch 2's window starts at 0xE0200000.
    return 0xE0000000ULL + static_cast<uint64_t>(n) * 0x100000ULL;
}
// Drive BARs follow the switch's registers: switch 0's drive 1 at 0xE0080000 + 0x4000 =
// 0xE0084000.
constexpr uint64_t DRIVE_BAR0_AT = 0x80000;
constexpr uint64_t DRIVE_BAR0_BYTES = 0x4000;

} // namespace

std::string slotName(int n, int drive, uint16_t domain)
{
    // slotName(0, 1, 0) is "101"; with domain 1 it is "101-1".
    std::string name = std::to_string(physicalSlot(n, drive));
    if (domain != 0)
        name += "-" + std::to_string(domain);
    return name;
}

namespace {

// Bus 00 is the host bridge's; a switch needs four buses up to ff.
uint8_t checkedFirstBus(uint8_t firstBus)
{
    // Bus 0 is refused outright, as is any bus from which switchesFrom counts no room.
    if (firstBus == 0 || switchesFrom(firstBus) == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "no switch fits from bus %02x", firstBus);
        throw std::invalid_argument(text);
    }
    return firstBus;
}

} // namespace

// The root is fresh and owned, so the destructor removes it; the marker goes in first, then the
// folders every later add writes into.
SimTree::SimTree(uint8_t firstBus)
    : firstBus_(checkedFirstBus(firstBus)), root_(ownRoot()), owned_(true), folder_(root_)
{
    markCard(folder_);
    folder_.makeFolders("bus/pci/devices");
    folder_.makeFolders("bus/pci/slots");
    folder_.makeFolders("devices/pci0000:00");
}

// owned_ is false here, so the destructor never removes a root the caller named, whether started
// or existing.
SimTree::SimTree(std::string root, int switches, uint16_t domain, uint8_t firstBus)
    : firstBus_(checkedFirstBus(firstBus)), root_(startedRoot(std::move(root), switches)), owned_(false),
      switches_(switches), domain_(domain), folder_(root_)
{
    // Only a tree started here is ours: led and status must not claim a folder
    // that a later create would then remove, nor make anything in it.
    if (switches != 0)
        return;
    markCard(folder_);
    folder_.makeFolders("bus/pci/devices");
    folder_.makeFolders("bus/pci/slots");
    folder_.makeFolders(hostBridgeFolder());
}

SimTree::~SimTree()
{
    // Only an owned root is removed: removeTree(".") empties it, then rmdir removes the folder
    // itself; a destructor must not throw, so any failure is swallowed.
    if (owned_) {
        try {
            folder_.removeTree(".");
            (void)::rmdir(root_.c_str());
        } catch (const std::exception&) {
            // A test that left something it cannot remove leaves it for /tmp's cleaner.
        }
    }
}

bool SimTree::hasSwitch(int sw) const
{
    // A switch counts as present when its upstream port's devices entry leads to a folder.
    return folder_.holdsFolder(devicePath(addresses(sw).upstream));
}

std::string SimTree::deviceFolder(const PciAddress& address) const
{
    return folder_.pathOf(devicePath(address));
}

std::string SimTree::devicePath(const PciAddress& address) const
{
    // Relative to the root, as every TreeFolder call wants; deviceFolder adds the root for
    // messages and tests.
    return "bus/pci/devices/" + formatPciAddress(address);
}

std::string SimTree::hostBridgeFolder() const
{
    char name[32];
    // Domain in four hex digits: domain 1 gives "devices/pci0001:00".
    std::snprintf(name, sizeof name, "devices/pci%04x:00", domain_);
    return name;
}

void SimTree::addPciDevice(const std::string& parentFolder, const PciAddress& address,
                           const std::vector<uint8_t>& config, uint32_t classCode, uint64_t bar0Start,
                           uint64_t bar0Bytes)
{
    const std::string name = formatPciAddress(address);
    const std::string folder = parentFolder + "/" + name;
    folder_.makeFolders(folder);
    folder_.writeWholeFile(folder + "/config", config.data(), config.size());
    // vendor and device are read back from config's first four bytes, little-endian, so they
    // always match the config written above.
    folder_.writeWholeFile(folder + "/vendor", hex(static_cast<unsigned>(config[0] | config[1] << 8), 4));
    folder_.writeWholeFile(folder + "/device", hex(static_cast<unsigned>(config[2] | config[3] << 8), 4));
    folder_.writeWholeFile(folder + "/class", hex(classCode, 6));
    folder_.writeWholeFile(folder + "/irq", "0\n");
    folder_.writeWholeFile(folder + "/resource", resourceLines(bar0Start, bar0Bytes));
    // No resource0 at all when the device has no BAR.
    if (bar0Bytes)
        writeBarFile(folder_, folder + "/resource0", bar0Bytes);
    const std::string link = devicePath(address);
    // Removed first so a device added again replaces its link; the target climbs three folders
    // from bus/pci/devices to the root, then down to the device's folder.
    folder_.removeEntry(link);
    folder_.makeSymlink("../../../" + folder, link);
}

int SimTree::addSwitch(const SwitchSpec& spec)
{
    // switches_ counts switches made here and those an existing tree was said to hold, so
    // numbering continues after them.
    if (switches_ >= switchesFrom(firstBus_))
        throw std::length_error("no buses left for switch " + std::to_string(switches_));
    const int n = switches_++;
    const SwitchAddresses a = addresses(n);
    const uint8_t base = a.upstream.bus;
    // last = base + 3 is the subordinate bus of both the root port and the upstream port, so buses
    // base..base+3 lie behind this switch's root port.
    const uint8_t last = static_cast<uint8_t>(base + 3);
    const uint64_t bar = switchBar0(n);

    std::string parent = hostBridgeFolder();
    addPciDevice(parent, a.rootPort, bridgeHeader(INTEL, ROOT_PORT_ID, ROOT_PORT, 0, base, last), BRIDGE_CLASS, 0, 0);
    parent += "/" + formatPciAddress(a.rootPort);

    std::vector<uint8_t> up = bridgeHeader(PLX, PEX8718, UPSTREAM, 0, static_cast<uint8_t>(base + 1), last);
    put32(up, 0x10, static_cast<uint32_t>(bar));
    // The resource file reports RESOURCE0_BYTES whenever the spec asks for any BAR;
    // setResource0Bytes then sizes the file itself to the spec, or removes it at 0.
    addPciDevice(parent, a.upstream, up, BRIDGE_CLASS, bar, spec.resource0Bytes ? RESOURCE0_BYTES : 0);
    parent += "/" + formatPciAddress(a.upstream);
    setResource0Bytes(n, spec.resource0Bytes);
    // The LED word fits in resource0 only when the file reaches LED_WORD_END, so a shorter BAR
    // gets no initial word.
    if (spec.resource0Bytes >= LED_WORD_END) {
        setLedWord(n, spec.ledWord);
    }

    for (int d = 0; d < 2; ++d) {
        const uint8_t driveBus = a.drive[d].bus;
        std::vector<uint8_t> down =
            bridgeHeader(PLX, PEX8718, DOWNSTREAM, static_cast<uint8_t>(base + 1), driveBus, driveBus);
        // Each downstream port leads to a hot-plug slot, which holds the drive when it is present.
        down[PCIE_CAPABILITY + 3] |= static_cast<uint8_t>(SLOT_IMPLEMENTED >> 8);
        // Physical slot in bit 19 upward: switch 0 drive 1 gives 101 << 19 | HOT_PLUG_SLOT.
        put32(down, SLOT_CAPABILITIES, HOT_PLUG_SLOT | physicalSlot(n, d) << 19);
        if (spec.drives[d].present) {
            put32(down, PORT_STATUS_OFFSET, LINK_UP_PORT_STATUS);
            put16(down, SLOT_STATUS, PRESENCE_DETECTED);
        }
        addPciDevice(parent, a.downstream[d], down, BRIDGE_CLASS, 0, 0);
        addSlot(n, d);
        if (spec.drives[d].present)
            addDrive(n, d, spec.drives[d].status);
    }
    return n;
}

void SimTree::addDrive(int sw, int drive, uint8_t status)
{
    const SwitchAddresses a = addresses(sw);
    // Switch 1 drive 1 gives 0xE0100000 + 0x80000 + 0x4000 = 0xE0184000.
    const uint64_t bar = switchBar0(sw) + DRIVE_BAR0_AT + DRIVE_BAR0_BYTES * static_cast<uint64_t>(drive);
    std::vector<uint8_t> config = header(SAMSUNG, NVME_SSD, NVME_CLASS, false, ENDPOINT);
    put32(config, 0x10, static_cast<uint32_t>(bar) | 0x4); // 64-bit memory
    // The status byte sits at config offset 0x44, where setDriveStatus later rewrites it.
    put8(config, 0x44, status);
    addPciDevice(drivePortFolder(sw, drive), a.drive[drive], config, NVME_CLASS, bar, DRIVE_BAR0_BYTES);
}

// The downstream port's own folder, in which its drive's folder sits.
std::string SimTree::drivePortFolder(int sw, int drive) const
{
    const SwitchAddresses a = addresses(sw);
    return hostBridgeFolder() + "/" + formatPciAddress(a.rootPort) + "/" + formatPciAddress(a.upstream) + "/" +
           formatPciAddress(a.downstream[drive]);
}

// As pciehp shows a slot: its address names the bus behind the port, device 0.
void SimTree::addSlot(int sw, int drive)
{
    const PciAddress bus = addresses(sw).drive[drive];
    const std::string folder = slotPath(sw, drive);
    folder_.makeFolders(folder);
    char address[16];
    // Domain in four hex digits, the bus behind the port in two, then device 00, as in
    // "0000:03:00".
    std::snprintf(address, sizeof address, "%04x:%02x:00\n", bus.domain, bus.bus);
    folder_.writeWholeFile(folder + "/address", address);
    // Slots start powered on.
    folder_.writeWholeFile(folder + "/power", "1\n");
}

std::string SimTree::slotFolder(int sw, int drive) const
{
    return folder_.pathOf(slotPath(sw, drive));
}

std::string SimTree::slotPath(int sw, int drive) const
{
    return "bus/pci/slots/" + slotName(sw, drive, domain_);
}

std::string SimTree::slotPower(int sw, int drive) const
{
    const std::string power = slotPath(sw, drive) + "/power";
    // "" when no power entry is there, so a caller can tell a removed slot from one whose power
    // file reads otherwise.
    if (folder_.open(power, O_PATH | O_NOFOLLOW).status == plx::os::OpenStatus::Missing)
        return "";
    return SimFile(folder_, power, SimFile::Access::Read).readAll();
}

void SimTree::addDevice(const PciAddress& address, uint16_t vendorId, uint16_t deviceId, uint32_t classCode,
                        uint64_t resource0Bytes)
{
    // A bridge class code sets header type 1, but the port type stays ENDPOINT; any BAR starts at
    // 0xD0000000.
    const bool bridge = (classCode >> 8) == 0x0604;
    // Its memory lies below the switches'.
    addPciDevice(hostBridgeFolder(), address, header(vendorId, deviceId, classCode, bridge, ENDPOINT), classCode,
                 resource0Bytes ? 0xD0000000ULL : 0, resource0Bytes);
}

void SimTree::addStrayEntry(const std::string& name)
{
    // A bare folder in bus/pci/devices with no link and no files, for tests of entries that are
    // not devices.
    folder_.makeFolders("bus/pci/devices/" + name);
}

void SimTree::writeConfig(const PciAddress& address, uint16_t offset, const void* bytes, size_t length)
{
    // ReadWrite rather than Create, so a missing config throws instead of being made.
    SimFile(folder_, devicePath(address) + "/config", SimFile::Access::ReadWrite).writeAt(offset, bytes, length);
}

void SimTree::setDriveStatus(int sw, int drive, uint8_t status)
{
    const SwitchAddresses a = addresses(sw);
    // A drive without a devices entry is added with this status; otherwise only byte 0x44 of its
    // config changes.
    if (!folder_.holdsFolder(devicePath(a.drive[drive]))) {
        // The drive comes (back) into its slot.
        addDrive(sw, drive, status);
        return;
    }
    writeConfig(a.drive[drive], 0x44, &status, 1);
}

void SimTree::removeDrive(int sw, int drive)
{
    const SwitchAddresses a = addresses(sw);
    // The devices link goes first, so it never leads into a half-removed folder.
    folder_.removeEntry(devicePath(a.drive[drive]));
    folder_.removeTree(drivePortFolder(sw, drive) + "/" + formatPciAddress(a.drive[drive]));
}

void SimTree::setPortStatus(int sw, int drive, uint32_t dword)
{
    // The dword in little-endian byte order, written at PORT_STATUS_OFFSET of the downstream
    // port's config.
    uint8_t bytes[4] = {static_cast<uint8_t>(dword), static_cast<uint8_t>(dword >> 8),
                        static_cast<uint8_t>(dword >> 16), static_cast<uint8_t>(dword >> 24)};
    writeConfig(addresses(sw).downstream[drive], PORT_STATUS_OFFSET, bytes, sizeof bytes);
}

uint32_t SimTree::readResource0(int sw, uint32_t offset) const
{
    uint8_t b[4] = {};
    // Exactly four bytes, so a resource0 shorter than offset + 4 throws rather than yielding a
    // partial word.
    SimFile(folder_, devicePath(addresses(sw).upstream) + "/resource0", SimFile::Access::Read)
        .readAt(offset, b, sizeof b);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void SimTree::writeResource0(int sw, uint32_t offset, uint32_t value)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    SimFile(folder_, devicePath(addresses(sw).upstream) + "/resource0", SimFile::Access::ReadWrite)
        .writeAt(offset, b, sizeof b);
}

uint32_t SimTree::ledWord(int sw) const
{
    // The LED and trigger words are plain dwords at fixed offsets of the upstream port's
    // resource0.
    return readResource0(sw, LED_DATA_OFFSET);
}
void SimTree::setLedWord(int sw, uint32_t word)
{
    writeResource0(sw, LED_DATA_OFFSET, word);
}
uint32_t SimTree::triggerWord(int sw) const
{
    return readResource0(sw, LED_TRIGGER_OFFSET);
}
void SimTree::setTriggerWord(int sw, uint32_t word)
{
    writeResource0(sw, LED_TRIGGER_OFFSET, word);
}

void SimTree::removeResource0(int sw)
{
    folder_.removeEntry(devicePath(addresses(sw).upstream) + "/resource0");
}

void SimTree::setResource0Bytes(int sw, uint64_t bytes)
{
    const std::string path = devicePath(addresses(sw).upstream) + "/resource0";
    // Zero removes resource0, since a switch without a BAR has none; any other size remakes it
    // through writeBarFile.
    if (bytes == 0) {
        folder_.removeEntry(path);
        return;
    }
    writeBarFile(folder_, path, bytes);
}

void SimTree::truncateConfig(const PciAddress& address, uint64_t bytes)
{
    // Lets tests give a device a config shorter than the 4096 bytes header() writes.
    SimFile(folder_, devicePath(address) + "/config", SimFile::Access::ReadWrite).resize(bytes);
}

} // namespace simcard
