/*
 * Sets one slot's start pattern at program start; the drive status is read before the switch is
 * opened and stored in the record only at the end.
 */
#include "service/start_pattern.h"

#include "common/led_word.h"
#include "common/open_switch.h"
#include "common/slot_table.h"
#include "service/led_service.h"

void setStartPattern(uint8_t slot, const char* openFailed, const ServiceVariant& variant)
{
    NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[slot];
    const uint8_t status = readDriveStatus(record);
    {
        OpenSwitch opened(&record.switchKey);
        if (!opened.isOpen()) {
            variant.message(openFailed);
            // The record's driveStatus stays unchanged on this path.
            return;
        }
        PlxStatus ignored = SDK_STATUS_SUCCESS;
        const uint32_t word = PlxPci_PlxMappedRegisterRead(opened.handle(), LED_DATA_REGISTER, &ignored);
        // portDevice 1 gives drive index 0, the same rule as the poll's driveIndexOf.
        const uint8_t driveIndex = static_cast<uint8_t>(record.portDevice - 1);
        if (variant.policy.lightSlotWithLink && portLinkUp(record))
            (void)ZARNLEDControl(word, driveIndex, *opened.handle(), 'a');
        initLEDControlService(slot, word, driveIndex, *opened.handle(), variant);
    }
    // The first poll compares with this read, not with the one the pattern came from.
    record.driveStatus = status;
}
