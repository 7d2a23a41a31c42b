/*
 * Turns pattern letters into LEDCodes, places a code in one drive's byte of the LED data word, and
 * writes that word followed by the trigger register. ZARNLEDControl chains the three steps,
 * starting from the caller's current word.
 */
#include "common/led_word.h"

std::optional<uint8_t> ledCodeForPattern(char letter)
{
    switch (letter) {
    case 'a': return LED_CODE_OFF;
    case 'b': return LED_CODE_RED_4HZ;
    case 'c': return LED_CODE_RED_1HZ;
    case 'd': return LED_CODE_AMBER;
    case 'e': return LED_CODE_RED;
    case 'f': return LED_CODE_GREEN;
    case 'g': return LED_CODE_REMOVAL_END;
    default: return std::nullopt;
    }
}

uint32_t ledWordWithCode(uint32_t word, unsigned driveIndex, uint8_t code)
{
    const uint32_t tag = uint32_t{LED_DATA_TAG} << 24;
    // Drive 1's code goes in bits 23..16 and drive 0's in bits 15..8; the other drive's byte is
    // kept, the low byte cleared and the top byte set to the tag, e.g. word 0x51030600, drive 1,
    // code 4 gives 0x51040600.
    if (driveIndex == 1)
        return (word & 0x0000FF00u) | tag | (uint32_t{code} << 16);
    if (driveIndex == 0)
        return (word & 0x00FF0000u) | tag | (uint32_t{code} << 8);
    return word;
}

PlxStatus writeLedWord(SwitchPortHandle* handle, uint32_t word)
{
    const PlxStatus status = PlxPci_PlxMappedRegisterWrite(handle, LED_DATA_REGISTER, word);
    if (status != SDK_STATUS_SUCCESS)
        return status;
    return PlxPci_PlxMappedRegisterWrite(handle, LED_TRIGGER_REGISTER, LED_TRIGGER_VALUE);
}

int ZARNLEDControl(uint32_t registerValue, uint8_t driveIndex, SwitchPortHandle handle, char pattern)
{
    const std::optional<uint8_t> code = ledCodeForPattern(pattern);
    // An unknown letter writes nothing.
    if (!code)
        return 0;
    // A failed write is not the caller's concern: the next poll writes again.
    (void)writeLedWord(&handle, ledWordWithCode(registerValue, driveIndex, *code));
    return 0;
}
