// slotlampd's choices in the shared state machine.
#pragma once

#include "service/service_variant.h"

inline constexpr ServicePolicy SLOTLAMPD_POLICY = {
    0,     // vanishedDrivePattern: the last pattern stays, code 7 after a removal display
    false, // lightSlotWithLink
    "Service ZARNCO_ORVANTA failed to open device. 1",
    false, // startLinePerSlot
};
