// slotkeeper's side of the shared service code: its policy, its messages on
// the debug output and its pauses as Sleep calls.
#pragma once

#include "service/service_variant.h"

const ServiceVariant& keeperVariant();
