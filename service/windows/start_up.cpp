#include "service/windows/start_up.h"

#include "common/led_word.h"
#include "common/open_switch.h"
#include "common/slot_table.h"
#include "common/switch_ids.h"
#include "service/led_service.h"
#include "service/switch_probe.h"
#include "service/windows/keeper_variant.h"

namespace {

const SwitchProbeTexts START_PROBE = {
    "Service ZARNCO_ORVANTA failed to find device.",
    "Service ZARNCO_ORVANTA failed to open device.",
    "Service ZARNCO_ORVANTA failed to read register.",
};

const char* const START_PATTERN_OPEN_FAILED = "Service ZARNCO_ORVANTA failed to open device.";

bool portHasLink(const NVMeSlotRecord& record)
{
    PlxStatus ignored = SDK_STATUS_SUCCESS;
    const uint32_t portStatus =
        PlxPci_PciRegisterRead(record.portBus, record.portDevice, record.portFunction, PORT_STATUS_OFFSET, &ignored);
    return (portStatus & 0x00FF0000u) != 0;
}

void setStartPattern(uint8_t slot, const ServiceVariant& variant)
{
    NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[slot];
    PlxStatus ignored = SDK_STATUS_SUCCESS;
    const uint8_t status = static_cast<uint8_t>(PlxPci_PciRegisterRead(
        record.driveBus, record.driveDevice, record.driveFunction, DRIVE_STATUS_OFFSET, &ignored));
    {
        OpenSwitch opened(&record.switchKey);
        if (!opened.isOpen()) {
            variant.message(START_PATTERN_OPEN_FAILED);
            return;
        }
        const uint32_t word = PlxPci_PlxMappedRegisterRead(opened.handle(), LED_DATA_REGISTER, &ignored);
        const uint8_t driveIndex = static_cast<uint8_t>(record.portDevice - 1);
        // Both writes start from the same word, so the other drive's code stays as read.
        if (portHasLink(record))
            (void)ZARNLEDControl(word, driveIndex, *opened.handle(), 'a');
        initLEDControlService(slot, word, driveIndex, *opened.handle(), variant);
    }
    // The first poll compares with this read, not with the one the pattern came from.
    record.driveStatus = status;
}

} // namespace

void startSlotkeeper()
{
    const ServiceVariant& variant = keeperVariant();
    probeSwitch(START_PROBE, variant);
    (void)scanAllDevice(ScanVariant::Keeper);
    for (uint16_t slot = 0; slot < g_NVMeManagerTABLE.slotCount; ++slot)
        setStartPattern(static_cast<uint8_t>(slot), variant);
}
