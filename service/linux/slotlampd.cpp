#include "service/linux/slotlampd.h"

#include "common/led_word.h"
#include "common/slot_table.h"
#include "common/switch_ids.h"
#include "service/led_service.h"
#include "common/open_switch.h"
#include "service/poll_loop.h"
#include "service/switch_probe.h"

namespace {

const SwitchProbeTexts START_PROBE = {
    "init Service ZARNCO_ORVANTA failed to find device.",
    "init Service ZARNCO_ORVANTA failed to open device. 2",
    "init Service ZARNCO_ORVANTA failed to read register.",
};

const SwitchProbeTexts WORKER_PROBE = {
    "Service ZARNCO_ORVANTA failed to detect device.",
    "Service ZARNCO_ORVANTA failed to open device. 0",
    "Service ZARNCO_ORVANTA failed to read device registers.",
};

const char* const START_PATTERN_OPEN_FAILED = "Service ZARNCO_ORVANTA failed to open device. 3";
const char* const RUNNING = "Run ZARNCO_ORVANTA NVMe LED Service... ";

// Only the first switch's slots get a start pattern; the others keep what the scan gave them.
constexpr uint16_t START_PATTERN_RECORDS = 2;

void setStartPattern(uint8_t slot, const ServiceVariant& variant)
{
    NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[slot];
    PlxStatus ignored = SDK_STATUS_SUCCESS;
    const uint8_t status = static_cast<uint8_t>(PlxPci_PciRegisterRead(
        record.driveBus, record.driveDevice, record.driveFunction, DRIVE_STATUS_OFFSET, &ignored));
    OpenSwitch opened(&record.switchKey);
    if (!opened.isOpen()) {
        variant.message(START_PATTERN_OPEN_FAILED);
        return;
    }
    const uint32_t word = PlxPci_PlxMappedRegisterRead(opened.handle(), LED_DATA_REGISTER, &ignored);
    initLEDControlService(slot, word, static_cast<uint8_t>(record.portDevice - 1), *opened.handle(), variant);
    // The first poll compares with this read, not with the one the pattern came from.
    record.driveStatus = status;
}

} // namespace

void startSlotlampd(const ServiceVariant& variant)
{
    probeSwitch(START_PROBE, variant);
    (void)scanAllDevice(ScanVariant::Linux);
    for (uint16_t slot = 0; slot < START_PATTERN_RECORDS && slot < g_NVMeManagerTABLE.slotCount; ++slot)
        setStartPattern(static_cast<uint8_t>(slot), variant);
}

void announceSlotlampd(const ServiceVariant& variant)
{
    probeSwitch(WORKER_PROBE, variant);
    variant.message(RUNNING);
}

void ServiceWorkerThread(const ServiceVariant& variant)
{
    announceSlotlampd(variant);
    for (;;)
        pollAllSlots(variant);
}
