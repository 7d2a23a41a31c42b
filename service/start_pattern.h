// A slot's start pattern at program start, as both service programs set it.
#pragma once

#include <cstdint>

#include "service/service_variant.h"

// Reads the drive status, opens the switch (or reports `openFailed` and leaves the record
// alone), sets the start pattern and stores the status read here as driveStatus. A policy
// that lights a slot with a link first sets pattern a on a slot whose port has a link; both
// writes start from the same word.
void setStartPattern(uint8_t slot, const char* openFailed, const ServiceVariant& variant);
