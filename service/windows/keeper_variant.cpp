#include "service/windows/keeper_variant.h"

#include "service/windows/debug_output.h"
#include "service/windows/keeper_policy.h"
#include "service/windows/win_calls.h"

const ServiceVariant& keeperVariant()
{
    // Built once and never changed; the worker thread reaches it without a parameter.
    static const ServiceVariant variant{
        SLOTKEEPER_POLICY,
        [](const std::string& text) { keeper::debugText(text); },
        [](unsigned milliseconds) { keeper::sleepMilliseconds(milliseconds); },
    };
    return variant;
}
