/*
 * Puts together slotlampd's start-up and endless loop from the shared service code. Start-up
 * probes the switch, scans the devices into the slot table, then sets the start patterns. The
 * worker probes again with other texts, announces itself and then polls every slot, pass after
 * pass. Each open-failure text carries its own digit, so the output shows which open failed.
 */
#include "service/linux/slotlampd.h"

#include "common/slot_table.h"
#include "service/poll_loop.h"
#include "service/start_pattern.h"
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

} // namespace

void startSlotlampd(const ServiceVariant& variant)
{
    probeSwitch(START_PROBE, variant);
    (void)scanAllDevice(ScanVariant::Linux);
    // Bounded by both the constant and slotCount, so a table with fewer than two records is never
    // read past its filled part.
    for (uint16_t slot = 0; slot < START_PATTERN_RECORDS && slot < g_NVMeManagerTABLE.slotCount; ++slot)
        setStartPattern(static_cast<uint8_t>(slot), START_PATTERN_OPEN_FAILED, variant);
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
