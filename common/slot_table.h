// The slot table: two records per switch found, filled once by scanAllDevice.
#pragma once

#include <cstdint>

#include "plx/plx_api.h"

constexpr uint16_t SLOT_TABLE_CAPACITY = 64;

struct NVMeSlotRecord {
    uint16_t slotIndex;
    uint8_t driveBus;
    uint8_t driveDevice;
    uint8_t driveFunction;
    uint8_t driveStatus;
    uint8_t ledState;
    uint8_t switchBus;
    uint8_t switchDevice;
    uint8_t switchFunction;
    uint8_t portBus;
    uint8_t portDevice;
    uint8_t portFunction;
    SwitchPortKey switchKey;
};

struct NVMeManagerTable {
    uint16_t deviceCount;
    uint16_t slotCount;
    NVMeSlotRecord slots[SLOT_TABLE_CAPACITY];
};

extern NVMeManagerTable g_NVMeManagerTABLE;

// How a program's scan treats a passed-over device and decides to go on.
enum class ScanVariant {
    // slotlamp and slotlampd: go on while the last drive status read succeeded.
    Linux,
    // slotkeeper: go on while the found device opens.
    Keeper,
};

uint16_t scanAllDevice(ScanVariant variant = ScanVariant::Linux);
