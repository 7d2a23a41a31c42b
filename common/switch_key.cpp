#include "common/switch_key.h"

#include <cstring>

#include "common/switch_ids.h"

SwitchPortKey switchSearchKey()
{
    SwitchPortKey key;
    // Sets every byte to 0xFF first, then overwrites only the vendor and device identifiers.
    std::memset(&key, 0xFF, sizeof key);
    key.vendorId = SWITCH_VENDOR_ID;
    key.deviceId = SWITCH_DEVICE_ID;
    return key;
}
