// Whether a device answers a search key: a field whose bytes are all ones matches anything.
#pragma once

#include "plx/pci_address.h"
#include "plx/plx_api.h"

// Configuration reads name no domain and go to domain 0000, so a device in any
// other domain is never found: its reads would reach another device or none.
inline bool keyMatches(const SwitchPortKey& key, const PciAddress& address, uint16_t vendorId, uint16_t deviceId)
{
    return address.domain == 0 && (key.domain == 0xFFFF || key.domain == address.domain) &&
           (key.bus == 0xFF || key.bus == address.bus) && (key.device == 0xFF || key.device == address.device) &&
           (key.function == 0xFF || key.function == address.function) &&
           (key.vendorId == 0xFFFF || key.vendorId == vendorId) && (key.deviceId == 0xFFFF || key.deviceId == deviceId);
}

// Writes a found device's identity back into the key.
inline void writeIdentity(SwitchPortKey& key, const PciAddress& address, uint16_t vendorId, uint16_t deviceId)
{
    key.domain = address.domain;
    key.bus = address.bus;
    key.device = address.device;
    key.function = address.function;
    key.reserved = 0;
    key.vendorId = vendorId;
    key.deviceId = deviceId;
}
