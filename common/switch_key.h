// Search keys for the card's switch.
#pragma once

#include "plx/plx_api.h"

// Every field matches anything, then the switch's two identifiers are set.
SwitchPortKey switchSearchKey();
