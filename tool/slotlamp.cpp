/*
 * Reads a drive character and a pattern character from the first two arguments, finds and opens
 * the switch, reads the LED data register once, then writes a sequence of LED codes back to it.
 * Run carries the last word it wrote, so each step edits the result of the previous write for the
 * chosen drive slot. Patterns g and h play fixed timed sequences, z prints a slot record or a
 * fixed text, and any other letter goes through ledCodeForPattern as one untimed step. Waits go
 * through ToolIo, one second per call.
 */
#include "tool/slotlamp.h"

#include <cstdio>
#include <vector>

#include "common/led_word.h"
#include "common/open_switch.h"
#include "common/slot_table.h"
#include "common/switch_key.h"
#include "tool/usage.h"

namespace {

// Each waited second is one io.sleep call of this length, so a step with waitSeconds 4 makes four
// calls.
constexpr unsigned ONE_SECOND_US = 1000000;

// One step of a pattern: the code to write, then the seconds to wait.
struct Step {
    uint8_t code;
    unsigned waitSeconds;
};

// Hot insertion writes amber and waits two seconds, writes green and waits one, then writes off
// with no wait: three writes and three sleeps.
const std::vector<Step> HOT_INSERTION = {{LED_CODE_AMBER, 2}, {LED_CODE_GREEN, 1}, {LED_CODE_OFF, 0}};
const std::vector<Step> HOT_REMOVAL = {
    {LED_CODE_RED_4HZ, 1}, {LED_CODE_AMBER, 4}, {LED_CODE_GREEN, 1}, {LED_CODE_REMOVAL_END, 1}};

char firstChar(int argc, const char* const* argv, int index)
{
    // Yields '\0' for a missing or null argument, and only the first character counts, so "0x"
    // selects drive 0.
    return index < argc && argv[index] ? argv[index][0] : '\0';
}

unsigned driveIndexFor(char drive)
{
    if (drive == '0')
        return 0;
    if (drive == '1')
        return 1;
    return 2; // no drive: the word is written back unchanged
}

std::string driveReport(const NVMeSlotRecord& record)
{
    char line[16];
    // Prints bus and status as two-digit hex, as in "0a 01\n", which fits the 16-byte buffer with
    // its terminator.
    std::snprintf(line, sizeof line, "%02x %02x\n", record.driveBus, record.driveStatus);
    return line;
}

class Run {
public:
    Run(const ToolIo& io, SwitchPortHandle* handle, uint32_t word, char drive)
        : io_(io), handle_(handle), word_(word), driveIndex_(driveIndexFor(drive))
    {
    }

    // Plays the steps; the first failed write prints the usage text and stops.
    int play(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            const uint32_t next = ledWordWithCode(word_, driveIndex_, step.code);
            if (writeLedWord(handle_, next) != SDK_STATUS_SUCCESS) {
                io_.print(usageText());
                return 1;
            }
            // The word advances only after a successful write, so the next step builds on what the
            // register was last given.
            word_ = next;
            for (unsigned s = 0; s < step.waitSeconds; ++s)
                io_.sleep(ONE_SECOND_US);
        }
        return 0;
    }

private:
    const ToolIo& io_;
    SwitchPortHandle* handle_;
    uint32_t word_;
    unsigned driveIndex_;
};

} // namespace

int runSlotlamp(int argc, const char* const* argv, const ToolIo& io)
{
    const char drive = firstChar(argc, argv, 1);
    const char pattern = firstChar(argc, argv, 2);

    SwitchPortKey key = switchSearchKey();
    if (PlxPci_DeviceFind(&key, 0) != SDK_STATUS_SUCCESS) {
        io.print("No ORVANTA_DUO NVMe card exists. ZARN Inc.!");
        return 1;
    }
    // The switch stays open for the whole run and is closed on every way out.
    OpenSwitch device(&key);
    if (!device.isOpen()) {
        io.print("\nCould not open ORVANTA_DUO device. ZARN Inc.!");
        return 1;
    }

    PlxStatus status = SDK_STATUS_SUCCESS;
    // This is the only read of the register, and it happens before any write; a failure is
    // reported through status, not through the returned word.
    const uint32_t word = PlxPci_PlxMappedRegisterRead(device.handle(), LED_DATA_REGISTER, &status);
    if (status != SDK_STATUS_SUCCESS) {
        io.print(usageText());
        return 1;
    }
    (void)scanAllDevice();

    Run run(io, device.handle(), word, drive);
    switch (pattern) {
    case 'g': return run.play(HOT_INSERTION);
    case 'h': return run.play(HOT_REMOVAL);
    case 'z':
        // A z pattern with any other drive character prints nothing and still returns 0.
        if (drive == '0' || drive == '1')
            io.print(driveReport(g_NVMeManagerTABLE.slots[driveIndexFor(drive)]));
        else if (drive == 'z')
            io.print("55\n");
        return 0;
    default: break;
    }
    const std::optional<uint8_t> code = ledCodeForPattern(pattern);
    if (!code) {
        io.print(usageText());
        return 1;
    }
    // A plain pattern becomes a single step with no wait after it.
    return run.play({{*code, 0}});
}
