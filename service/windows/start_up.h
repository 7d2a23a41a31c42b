// What slotkeeper does before it hands the process to the service dispatcher,
// whether or not the service control manager started it.
#pragma once

// Probes the switch, builds the slot table and sets the start pattern of every
// slot record, with one debug line per slot.
void startSlotkeeper();
