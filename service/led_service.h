// The LED state machine of one drive slot: its start pattern and one poll.
#pragma once

#include <cstdint>

#include "common/slot_table.h"
#include "plx/plx_api.h"
#include "service/service_variant.h"

// Link control and status dword of a switch's downstream port; bits 16..23
// are non-zero while a link is up.
constexpr uint16_t PORT_STATUS_OFFSET = 0x78;

// The pause inside a flash, and the one before each settle check.
constexpr unsigned FLASH_PAUSE_MS = 20;
constexpr unsigned SETTLE_PAUSE_MS = 100;

// The drive's status byte; a failed read gives all ones, which counts as no drive.
uint8_t readDriveStatus(const NVMeSlotRecord& record);

// Whether the slot's downstream port reports a link (any of bits 16..23 of PORT_STATUS_OFFSET).
bool portLinkUp(const NVMeSlotRecord& record);

// Sets record `slot`'s start pattern and ledState from a fresh drive status
// read. `handle` is open and stays open; driveStatus is left to the caller.
void initLEDControlService(uint8_t slot, uint32_t registerValue, uint8_t driveIndex, SwitchPortHandle handle,
                           const ServiceVariant& variant);

// One poll of record `slot`: reads its drive status, opens the switch, steps
// the slot's state, writes any patterns and closes the switch again.
void pollLEDControlService(uint8_t slot, const ServiceVariant& variant);
