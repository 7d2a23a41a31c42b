// PCI addresses as the kernel names its devices: DDDD:BB:DD.F.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PciAddress {
    uint16_t domain;
    uint8_t bus;
    uint8_t device;   // 0 to 31
    uint8_t function; // 0 to 7
};

bool operator<(const PciAddress& a, const PciAddress& b);

// Only an exact DDDD:BB:DD.F name (hexadecimal digits) parses.
std::optional<PciAddress> parsePciAddress(const std::string& name);
std::string formatPciAddress(const PciAddress& address);
