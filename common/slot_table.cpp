/*
 * Scans for the card's switches through the device layer and fills the global slot table, two
 * records per switch. scanAllDevice clears the table, then asks PlxPci_DeviceFindEx for each next
 * match by search index. Each match on device 0 goes to enterSwitch, which reads the internal bus
 * from the upstream port, each downstream port's secondary bus for its drive, and the drive's
 * status byte for its starting LED state. The variant decides what a match on another device
 * number does and when the scan stops.
 */
#include "common/slot_table.h"

#include <cstring>

#include "common/slot_state.h"
#include "common/switch_ids.h"
#include "common/switch_key.h"

NVMeManagerTable g_NVMeManagerTABLE;

namespace {

uint8_t secondaryBus(uint32_t busNumbers)
{
    return static_cast<uint8_t>(busNumbers >> 8);
}

// Fills both records of the switch whose upstream port the key names.
// Returns the status of the switch's last read, the second drive's status.
PlxStatus enterSwitch(const SwitchPortKey& key, uint16_t firstRecord)
{
    PlxStatus status = SDK_STATUS_SUCCESS;
    const uint8_t internalBus =
        secondaryBus(PlxPci_PciRegisterRead(key.bus, 0, key.function, BUS_NUMBERS_OFFSET, &status));
    for (uint8_t portDevice = 1; portDevice <= 2; ++portDevice) {
        // Records follow the switch's first one, e.g. firstRecord 2 fills records 2 and 3.
        const uint16_t r = static_cast<uint16_t>(firstRecord + portDevice - 1);
        NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[r];
        record.switchBus = key.bus;
        record.switchDevice = 0;
        record.switchFunction = 0;
        record.portBus = internalBus;
        record.portDevice = portDevice;
        record.portFunction = key.function;
        record.driveBus = secondaryBus(PlxPci_PciRegisterRead(record.portBus, record.portDevice, record.portFunction,
                                                              BUS_NUMBERS_OFFSET, &status));
        record.driveDevice = 0;
        record.driveFunction = 0;
        record.driveStatus =
            static_cast<uint8_t>(PlxPci_PciRegisterRead(record.driveBus, 0, 0, DRIVE_STATUS_OFFSET, &status));
        record.ledState = startStateFor(record.driveStatus);
        record.slotIndex = r;
        record.switchKey = key;
    }
    return status;
}

// slotkeeper goes on only while the found device opens.
bool foundDeviceOpens(SwitchPortKey* key)
{
    SwitchPortHandle handle{};
    if (PlxPci_DeviceOpen(key, &handle) != SDK_STATUS_SUCCESS)
        return false;
    (void)PlxPci_DeviceClose(&handle);
    return true;
}

} // namespace

uint16_t scanAllDevice(ScanVariant variant)
{
    // Records beyond slotCount stay zeroed after the scan.
    std::memset(&g_NVMeManagerTABLE, 0, sizeof g_NVMeManagerTABLE);
    uint16_t searchIndex = 0;
    uint16_t slotCount = 0;
    for (;;) {
        SwitchPortKey key = switchSearchKey();
        key.device = 0;
        if (PlxPci_DeviceFindEx(&key, searchIndex, PLX_ACCESS_MODE_PCI, nullptr) != SDK_STATUS_SUCCESS)
            break;
        const bool passedOver = key.device != 0;
        if (passedOver && variant == ScanVariant::Linux) {
            ++searchIndex;
            continue;
        }
        PlxStatus lastStatus = SDK_STATUS_SUCCESS;
        if (!passedOver) {
            // slotCount only grows by two from 0, so with an even capacity the check keeps both
            // records in range, e.g. at 62 the switch fills 62 and 63 and the next match stops the
            // scan; the index still counts that match.
            if (slotCount >= SLOT_TABLE_CAPACITY) {
                ++searchIndex;
                break;
            }
            lastStatus = enterSwitch(key, slotCount);
            slotCount = static_cast<uint16_t>(slotCount + 2);
        }
        ++searchIndex;
        const bool goOn = variant == ScanVariant::Linux ? lastStatus == SDK_STATUS_SUCCESS : foundDeviceOpens(&key);
        if (!goOn)
            break;
    }
    // Counts every match looked at, passed-over ones included, not just the switches entered.
    g_NVMeManagerTABLE.deviceCount = searchIndex;
    g_NVMeManagerTABLE.slotCount = slotCount;
    return searchIndex;
}
