// The worker thread of the service shell.
#include "service/poll_loop.h"
#include "service/switch_probe.h"
#include "service/windows/keeper_variant.h"
#include "service/windows/service_shell.h"

namespace {

const SwitchProbeTexts WORKER_PROBE = {
    "Service ZARNCO_ORVANTA failed to detect device.",
    "Service ZARNCO_ORVANTA failed to open device.",
    "Service ZARNCO_ORVANTA failed to read device registers.",
};

} // namespace

DWORD WINAPI ServiceWorkerThread(LPVOID /*parameter*/)
{
    const ServiceVariant& variant = keeperVariant();
    probeSwitch(WORKER_PROBE, variant);
    // The event is tested before each sleep; a pass under way runs to its end.
    while (::WaitForSingleObject(g_StopEvent, 0) != WAIT_OBJECT_0)
        pollAllSlots(variant);
    return 0;
}
