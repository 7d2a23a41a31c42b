// What tells the two service programs apart; each program fills one of these.
#pragma once

#include <functional>
#include <string>

// The choices in which the two services' state machines differ.
struct ServicePolicy {
    // Written when a drive vanishes (its status becomes neither active nor ready
    // for removal); 0 writes nothing, so the last pattern stays showing.
    char vanishedDrivePattern;
    // Whether a slot whose downstream port has a link gets pattern a: once before
    // its start pattern, and at every poll while the slot stays empty.
    bool lightSlotWithLink;
    // Shown by a poll whose switch does not open.
    const char* pollOpenFailed;
    // Whether the start pattern shows a line with the slot's drive address and status.
    bool startLinePerSlot;
};

struct ServiceVariant {
    ServicePolicy policy;
    // Shows one line, given without its line end.
    std::function<void(const std::string&)> message;
    // Waits this long: the short pauses of a poll and the loop's one-second sleep.
    std::function<void(unsigned milliseconds)> pause;
};
