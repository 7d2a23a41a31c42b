// Identity of the card's switch and the configuration registers the programs read.
#pragma once

#include <cstdint>

constexpr uint16_t SWITCH_VENDOR_ID = 0x10B5;
constexpr uint16_t SWITCH_DEVICE_ID = 0x8718;

// PCI-to-PCI bridge dword holding the bus numbers; bits 15..8 are the secondary bus.
constexpr uint16_t BUS_NUMBERS_OFFSET = 0x18;

// The drive's status byte is the low byte of this configuration dword.
constexpr uint16_t DRIVE_STATUS_OFFSET = 0x44;
constexpr uint8_t DRIVE_STATUS_ACTIVE = 0x08;
constexpr uint8_t DRIVE_STATUS_REMOVABLE = 0x0B;
