/*
 * Any status byte other than removable or active starts the slot empty.
 */
#include "common/slot_state.h"

#include "common/switch_ids.h"

uint8_t startStateFor(uint8_t driveStatus)
{
    if (driveStatus == DRIVE_STATUS_REMOVABLE)
        return STATE_REMOVABLE;
    if (driveStatus == DRIVE_STATUS_ACTIVE)
        return STATE_ACTIVE;
    return STATE_EMPTY;
}
