/*
 * Each pass sleeps first, so the first poll comes one sleep after the worker announces itself.
 */
#include "service/poll_loop.h"

#include "common/slot_table.h"
#include "service/led_service.h"

void pollAllSlots(const ServiceVariant& variant)
{
    variant.pause(POLL_SLEEP_MS);
    for (uint16_t slot = 0; slot < g_NVMeManagerTABLE.slotCount; ++slot)
        pollLEDControlService(static_cast<uint8_t>(slot), variant);
}
