// What tells the two service programs apart; each program fills one of these.
#pragma once

#include <functional>
#include <string>

struct ServiceVariant {
    // slotkeeper's behaviour: writes g on a vanished drive, lights an empty slot
    // whose port has a link, reports open failures without a place digit, and
    // prints a line per slot at start.
    bool keeper;
    // Shows one line, given without its line end.
    std::function<void(const std::string&)> message;
    // Waits this long: the short pauses of a poll and the loop's one-second sleep.
    std::function<void(unsigned milliseconds)> pause;
};
