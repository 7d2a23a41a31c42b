// The LED data word shared by a switch's two drive slots, and its write.
#pragma once

#include <cstdint>
#include <optional>

#include "plx/plx_api.h"

constexpr uint32_t LED_DATA_REGISTER = 0x2B8;
constexpr uint32_t LED_TRIGGER_REGISTER = 0x2C0;
constexpr uint32_t LED_TRIGGER_VALUE = 0x86033;
constexpr uint8_t LED_DATA_TAG = 0x51;

// The LEDCodes written, by what the LEDs show, with their pattern letters.
constexpr uint8_t LED_CODE_OFF = 0;         // a
constexpr uint8_t LED_CODE_RED_4HZ = 1;     // b: identify or locate
constexpr uint8_t LED_CODE_RED_1HZ = 2;     // c: rebuild
constexpr uint8_t LED_CODE_AMBER = 3;       // d: red and green at 2 Hz, a power transition
constexpr uint8_t LED_CODE_RED = 4;         // e: drive fail
constexpr uint8_t LED_CODE_GREEN = 6;       // f: safe to remove
constexpr uint8_t LED_CODE_REMOVAL_END = 7; // g: the last step of a removal display

// The LEDCode of pattern letters a to g; none for any other character.
std::optional<uint8_t> ledCodeForPattern(char letter);

// The word with one drive's code replaced; any drive index but 0 and 1 gives the word unchanged.
uint32_t ledWordWithCode(uint32_t word, unsigned driveIndex, uint8_t code);

// Writes the word and, if that succeeded, the trigger. Returns the first failure, if any.
PlxStatus writeLedWord(SwitchPortHandle* handle, uint32_t word);

// Sets one drive's pattern from the given current word; always returns 0.
int ZARNLEDControl(uint32_t registerValue, uint8_t driveIndex, SwitchPortHandle handle, char pattern);
