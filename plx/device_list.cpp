/*
 * Lists PCI devices by reading the device folder under the configured root. Each entry whose name
 * parses as a PCI address and whose config file gives four bytes becomes one record. The root is
 * opened once, and every read in the listing goes through it.
 */
#include "plx/device_list.h"

#include <algorithm>

#include "plx/os_files.h"

namespace plx {

namespace {

constexpr char DEVICES_FOLDER[] = "bus/pci/devices";

} // namespace

std::string deviceFolder(const PciAddress& address)
{
    // For a device at domain 0, bus 1, device 0, function 0 this gives
    // "bus/pci/devices/0000:01:00.0", as in the file layer's example path.
    return std::string(DEVICES_FOLDER) + "/" + formatPciAddress(address);
}

std::vector<PciDevice> listDevices()
{
    const std::string folder = DEVICES_FOLDER;
    const os::RootFolder root(os::sysfsRoot());
    std::vector<PciDevice> devices;
    for (const std::string& name : os::listFolder(root, folder)) {
        const std::optional<PciAddress> address = parsePciAddress(name);
        // Names that are not PCI addresses are skipped, so stray entries in a simulated tree are
        // ignored.
        if (!address)
            continue;
        unsigned char ids[4];
        // The first four bytes of the config space are the vendor and device identifiers. A
        // missing, short or unreadable file drops the device rather than the whole list.
        if (os::readAt(root, folder + "/" + name + "/config", 0, ids, sizeof ids) != os::ReadResult::Ok)
            continue;
        // Config space is little-endian: bytes 34 12 give 0x1234.
        const uint16_t vendor = static_cast<uint16_t>(ids[0] | ids[1] << 8);
        const uint16_t device = static_cast<uint16_t>(ids[2] | ids[3] << 8);
        devices.push_back(PciDevice{*address, vendor, device});
    }
    // The folder order from readdir is not sorted, so the list is ordered by address.
    std::sort(devices.begin(), devices.end(),
              [](const PciDevice& a, const PciDevice& b) { return a.address < b.address; });
    return devices;
}

} // namespace plx
