// slotkeeper's choices in the shared state machine. Plain data, so that the
// Linux tests run the state machine with it too.
#pragma once

#include "service/service_variant.h"

inline constexpr ServicePolicy SLOTKEEPER_POLICY = {
    'g',  // vanishedDrivePattern
    true, // lightSlotWithLink
    // Without the digit that tells slotlampd's open failures apart.
    "Service ZARNCO_ORVANTA failed to open device.",
    true, // startLinePerSlot
};
