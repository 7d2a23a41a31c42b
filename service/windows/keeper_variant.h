// slotkeeper's side of the shared service code: its messages go to the debug
// output and its pauses are Sleep calls.
#pragma once

#include "service/service_variant.h"

const ServiceVariant& keeperVariant();
