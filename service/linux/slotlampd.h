// slotlampd, the Linux service program: its start-up and its endless loop,
// with its output and pauses passed in through the variant.
#pragma once

#include "service/service_variant.h"

// Probes the switch, builds the slot table and sets the start pattern of
// records 0 and 1, the first switch's two slots.
void startSlotlampd(const ServiceVariant& variant);

// Probes the switch again and announces the service.
void announceSlotlampd(const ServiceVariant& variant);

// announceSlotlampd, then a poll pass every second for ever.
[[noreturn]] void ServiceWorkerThread(const ServiceVariant& variant);
