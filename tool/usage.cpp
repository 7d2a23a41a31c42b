/*
 * Builds the help text as one string: a newline and a 75-dash rule before and after the title,
 * then the usage lines, then a newline and a 74-dash closing rule.
 */
#include "tool/usage.h"

std::string usageText()
{
    // The rule begins with its own newline, so each place it is joined starts it on a new line.
    const std::string rule75 = "\n" + std::string(75, '-');
    // The adjacent literals merge into one literal at compile time, and each + then appends to the
    // std::string built so far.
    return rule75 + "\nZARN ORVANTA_DUO NVMe LED Control Tool  Release 20261215" + rule75 +
           "\nUsage:"
           "\nslotwarden NVMeDriveID LEDPattern"
           "\n  NVMeDriveID ::= [ 0 | 1 ]"
           "\n  LEDPattern  ::= [ a | b | c | d | e | f ]"
           "\n    a: Turn green and red LEDs off to indicate idle"
           "\n    b: Blink red LED in 4Hz to indicate drive identify / locate"
           "\n    c: Blink red LED in 1Hz to indicate rebuild"
           "\n    d: Blink red and green in 2Hz (amber) to indicate power transiton"
           "\n    e: Turn on red LED to indicate drive fail"
           "\n    f: Turn on green LED to indicate save to remove drive"
           "\n    g: hot insertion:  Blink amber LED in 2Hz for 2 seconds,"
           "\n                       and turn on green LED 1 second."
           "\n    h: hot removal:    Blink red LED in 4Hz for 2 seconds,"
           "\n                       Blink amber LED in 2Hz for 2 seconds"
           "\n                       and turn on green LED" +
           "\n" + std::string(74, '-') + "\n";
}
