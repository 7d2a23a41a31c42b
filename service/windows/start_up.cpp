/*
 * Probes the switch with this file's failure texts, rescans devices in the keeper variant to
 * rebuild the slot table, then gives each counted slot the start pattern with one fixed text.
 */
#include "service/windows/start_up.h"

#include "common/slot_table.h"
#include "service/start_pattern.h"
#include "service/switch_probe.h"
#include "service/windows/keeper_variant.h"

namespace {

const SwitchProbeTexts START_PROBE = {
    "Service ZARNCO_ORVANTA failed to find device.",
    "Service ZARNCO_ORVANTA failed to open device.",
    "Service ZARNCO_ORVANTA failed to read register.",
};

const char* const START_PATTERN_OPEN_FAILED = "Service ZARNCO_ORVANTA failed to open device.";

} // namespace

void startSlotkeeper()
{
    const ServiceVariant& variant = keeperVariant();
    probeSwitch(START_PROBE, variant);
    (void)scanAllDevice(ScanVariant::Keeper);
    // slotCount is read after the scan, so when the scan finds no slot the loop does nothing.
    for (uint16_t slot = 0; slot < g_NVMeManagerTABLE.slotCount; ++slot)
        setStartPattern(static_cast<uint8_t>(slot), START_PATTERN_OPEN_FAILED, variant);
}
