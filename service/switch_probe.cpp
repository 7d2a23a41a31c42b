/*
 * Checks that the first switch can be found, opened and its LED data word read, and reports each
 * failure through the variant.
 */
#include "service/switch_probe.h"

#include "common/led_word.h"
#include "common/open_switch.h"
#include "common/switch_key.h"

void probeSwitch(const SwitchProbeTexts& texts, const ServiceVariant& variant)
{
    SwitchPortKey key = switchSearchKey();
    // A failed search still goes on to the open, which then reports too.
    if (PlxPci_DeviceFind(&key, 0) != SDK_STATUS_SUCCESS)
        variant.message(texts.findFailed);
    OpenSwitch opened(&key);
    if (!opened.isOpen()) {
        variant.message(texts.openFailed);
        return;
    }
    PlxStatus status = SDK_STATUS_SUCCESS;
    (void)PlxPci_PlxMappedRegisterRead(opened.handle(), LED_DATA_REGISTER, &status);
    if (status != SDK_STATUS_SUCCESS)
        variant.message(texts.readFailed);
}
