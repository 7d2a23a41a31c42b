// Builds simulated sysfs PCI trees of ORVANTA DUO cards in a folder, laid out
// as the kernel lays out /sys, so that our device layer and pciutils read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plx/pci_address.h"
#include "tests/support/card_layout.h"
#include "tests/support/sim_files.h"

namespace simcard {

constexpr uint64_t RESOURCE0_BYTES = 256 * 1024;
constexpr uint16_t PORT_STATUS_OFFSET = 0x78;        // link control and status of a switch port
constexpr uint32_t LINK_UP_PORT_STATUS = 0x00430000; // 8 GT/s, x4
constexpr uint32_t LED_DATA_OFFSET = 0x2B8;
constexpr uint32_t LED_TRIGGER_OFFSET = 0x2C0;
constexpr uint64_t LED_WORD_END = LED_TRIGGER_OFFSET + 4;

// Every tree a SimTree starts holds this file at its top, so that simcard knows
// a folder it may replace wholly from one it must leave alone.
constexpr char MARKER_NAME[] = ".simcard";
constexpr char MARKER_TEXT[] = "simulated ORVANTA DUO card\n";

struct DriveSpec {
    bool present = true;
    uint8_t status = 0x08;
};

struct SwitchSpec {
    DriveSpec drives[2];
    uint32_t ledWord = 0;
    uint64_t resource0Bytes = RESOURCE0_BYTES; // 0: no resource0 file
};

// The name of the PCI hot-plug slot of the n-th switch's downstream port for
// `drive`: its physical slot number, which never reads as the drive's bus
// number, as on real machines ("100", "101", "102" ...); in another domain the
// kernel's suffix for a name already taken ("100-1").
std::string slotName(int n, int drive, uint16_t domain = 0);

// Every file and folder below root() is reached through one TreeFolder of it;
// the paths handed out are for callers to look at.
class SimTree {
public:
    // A new, empty tree in a fresh temporary folder, removed again with the
    // object; its first switch's upstream port goes on bus `firstBus` (01 to fc).
    explicit SimTree(uint8_t firstBus = FIRST_BUS);
    // With no switches yet, a tree started in `root` (made where missing),
    // marked as simcard's; else an existing tree in `root`, in which nothing
    // is made until asked, left in place. With another `domain`, a second
    // device tree beside the first one in the same root folder. `firstBus` as
    // above, the same as the tree was made with.
    explicit SimTree(std::string root, int switches, uint16_t domain = 0, uint8_t firstBus = FIRST_BUS);
    ~SimTree();
    SimTree(const SimTree&) = delete;
    SimTree& operator=(const SimTree&) = delete;

    // Root folder, the value for PLXPCI_SYSFS_ROOT.
    const std::string& root() const { return root_; }
    // The value for pciutils' sysfs.path.
    std::string pciPath() const { return root_ + "/bus/pci"; }
    int switchCount() const { return switches_; }
    // Where this tree's n-th switch sits.
    SwitchAddresses addresses(int n) const { return switchAddresses(n, domain_, firstBus_); }
    // Whether the tree holds the n-th switch's upstream port.
    bool hasSwitch(int sw) const;

    // Adds the next switch (with its root port, two downstream ports with a
    // powered hot-plug slot each, and drives); returns its number. Throws when
    // no buses are left for it.
    int addSwitch(const SwitchSpec& spec = {});
    // Adds any other device, as a child of the host bridge's bus, with a
    // zeroed register file of `resource0Bytes` (none for 0).
    void addDevice(const PciAddress& address, uint16_t vendorId, uint16_t deviceId, uint32_t classCode,
                   uint64_t resource0Bytes = 0);
    // Adds a folder entry whose name is not a PCI address.
    void addStrayEntry(const std::string& name);

    void setDriveStatus(int sw, int drive, uint8_t status);
    void removeDrive(int sw, int drive);
    void setPortStatus(int sw, int drive, uint32_t dword);

    uint32_t ledWord(int sw) const;
    void setLedWord(int sw, uint32_t word);
    uint32_t triggerWord(int sw) const;
    void setTriggerWord(int sw, uint32_t word);

    void removeResource0(int sw);
    void setResource0Bytes(int sw, uint64_t bytes);
    // Cuts a device's config file to `bytes`.
    void truncateConfig(const PciAddress& address, uint64_t bytes);

    std::string deviceFolder(const PciAddress& address) const;
    // The hot-plug slot's folder under bus/pci/slots, and what its power file holds.
    std::string slotFolder(int sw, int drive) const;
    std::string slotPower(int sw, int drive) const;

private:
    void addPciDevice(const std::string& parentFolder, const PciAddress& address, const std::vector<uint8_t>& config,
                      uint32_t classCode, uint64_t bar0Start, uint64_t bar0Bytes);
    void addDrive(int sw, int drive, uint8_t status);
    void addSlot(int sw, int drive);
    void writeConfig(const PciAddress& address, uint16_t offset, const void* bytes, size_t length);
    std::string hostBridgeFolder() const;
    std::string devicePath(const PciAddress& address) const;
    std::string drivePortFolder(int sw, int drive) const;
    std::string slotPath(int sw, int drive) const;
    uint32_t readResource0(int sw, uint32_t offset) const;
    void writeResource0(int sw, uint32_t offset, uint32_t value);

    // Checked before anything is made.
    uint8_t firstBus_ = FIRST_BUS;
    std::string root_;
    bool owned_;
    int switches_ = 0;
    uint16_t domain_ = 0;
    TreeFolder folder_;
};

} // namespace simcard
