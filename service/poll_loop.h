// One pass of the service loop, the same in both programs.
#pragma once

#include "service/service_variant.h"

// The sleep between passes; it is not a period, each pass adds its own time.
constexpr unsigned POLL_SLEEP_MS = 1000;

// Sleeps one second, then polls every filled slot record in index order.
void pollAllSlots(const ServiceVariant& variant);
