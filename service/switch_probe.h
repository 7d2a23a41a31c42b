// The services' check that the first switch can be found, opened and read.
#pragma once

#include <string>

#include "service/service_variant.h"

// Each program probes twice, with its own texts each time.
struct SwitchProbeTexts {
    std::string findFailed;
    std::string openFailed;
    std::string readFailed;
};

// Searches for the first switch, opens it, reads the LED data word and closes
// it again, with one message per failure. A failed search still tries the
// open; a failed open ends the probe. Nothing is kept.
void probeSwitch(const SwitchProbeTexts& texts, const ServiceVariant& variant);
