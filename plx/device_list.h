// The PCI devices under the root folder, in address order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plx/pci_address.h"

namespace plx {

struct PciDevice {
    PciAddress address;
    uint16_t vendorId;
    uint16_t deviceId;
};

// The folder of one device under the root: bus/pci/devices/DDDD:BB:DD.F
std::string deviceFolder(const PciAddress& address);

// Every device whose name is a PCI address and whose config file gives its
// identifiers, sorted by domain, bus, device and function.
std::vector<PciDevice> listDevices();

} // namespace plx
