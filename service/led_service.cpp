#include "service/led_service.h"

#include <cstddef>
#include <cstdio>

#include "common/led_word.h"
#include "common/open_switch.h"
#include "common/slot_state.h"
#include "common/slot_table.h"
#include "common/switch_ids.h"

namespace {

// One step of a timed display; a pattern of 0 writes nothing.
struct DisplayStep {
    uint8_t from;
    uint8_t to;
    char pattern;
};

// Amber for four polls, green for two, then off.
constexpr DisplayStep INSERTION_DISPLAY[] = {
    {STATE_INSERT_1, STATE_INSERT_2, 0},   {STATE_INSERT_2, STATE_INSERT_3, 0}, {STATE_INSERT_3, STATE_INSERT_4, 0},
    {STATE_INSERT_4, STATE_INSERT_5, 'f'}, {STATE_INSERT_5, STATE_INSERT_6, 0}, {STATE_INSERT_6, STATE_ACTIVE, 'a'},
};

// Red for one poll, amber for four, green for one, then code 7 stays.
constexpr DisplayStep REMOVAL_DISPLAY[] = {
    {STATE_REMOVE_1, STATE_REMOVE_2, 'd'}, {STATE_REMOVE_2, STATE_REMOVE_3, 0},
    {STATE_REMOVE_3, STATE_REMOVE_4, 0},   {STATE_REMOVE_4, STATE_REMOVE_5, 0},
    {STATE_REMOVE_5, STATE_REMOVE_6, 'f'}, {STATE_REMOVE_6, STATE_REMOVABLE, 'g'},
};

bool insertionRunning(uint8_t ledState)
{
    return ledState >= STATE_INSERT_1 && ledState <= STATE_INSERT_6;
}

uint8_t driveIndexOf(const NVMeSlotRecord& record)
{
    return static_cast<uint8_t>(record.portDevice - 1);
}

// One poll of one slot on its open switch.
class SlotPoll {
public:
    SlotPoll(NVMeSlotRecord& record, const ServiceVariant& variant, SwitchPortHandle* handle, uint32_t word)
        : record_(record), variant_(variant), handle_(handle), word_(word)
    {
    }

    void step(uint8_t status)
    {
        if (status == record_.driveStatus) {
            stepUnchanged(status);
        } else if (status == DRIVE_STATUS_REMOVABLE) {
            if (insertionRunning(record_.ledState)) {
                // Seen during the insertion display, this may be the drive still
                // settling: flash and look again, and keep the display's place.
                record_.driveStatus = settleSequence() ? DRIVE_STATUS_ACTIVE : DRIVE_STATUS_REMOVABLE;
            } else {
                write('b');
                record_.ledState = STATE_REMOVE_1;
                record_.driveStatus = DRIVE_STATUS_REMOVABLE;
            }
        } else if (status == DRIVE_STATUS_ACTIVE) {
            write('d');
            if (!settleCheck())
                (void)settleSequence();
            record_.ledState = STATE_INSERT_1;
            record_.driveStatus = DRIVE_STATUS_ACTIVE;
        } else {
            if (variant_.policy.vanishedDrivePattern)
                write(variant_.policy.vanishedDrivePattern);
            record_.ledState = STATE_EMPTY;
            record_.driveStatus = status;
        }
    }

private:
    void stepUnchanged(uint8_t status)
    {
        if (status == DRIVE_STATUS_ACTIVE) {
            advance(INSERTION_DISPLAY, STATE_ACTIVE);
        } else if (status == DRIVE_STATUS_REMOVABLE) {
            advance(REMOVAL_DISPLAY, STATE_REMOVABLE);
        } else {
            if (variant_.policy.lightSlotWithLink && portLinkUp(record_))
                write('a');
            record_.ledState = STATE_EMPTY;
        }
    }

    // Moves one step along the display, or silently to its steady state when not in it.
    template <size_t N>
    void advance(const DisplayStep (&display)[N], uint8_t steadyState)
    {
        for (const DisplayStep& step : display) {
            if (step.from == record_.ledState) {
                if (step.pattern)
                    write(step.pattern);
                record_.ledState = step.to;
                return;
            }
        }
        record_.ledState = steadyState;
    }

    // Every write starts from the word read at the start of the poll.
    void write(char pattern) const { (void)ZARNLEDControl(word_, driveIndexOf(record_), *handle_, pattern); }

    void flash() const
    {
        write('g');
        variant_.pause(FLASH_PAUSE_MS);
        write('d');
    }

    bool settleCheck() const
    {
        variant_.pause(SETTLE_PAUSE_MS);
        return readDriveStatus(record_) == DRIVE_STATUS_ACTIVE;
    }

    // Flash, check, flash, check, flash; true at the first check that finds the drive active.
    bool settleSequence() const
    {
        flash();
        if (settleCheck())
            return true;
        flash();
        if (settleCheck())
            return true;
        flash();
        return false;
    }

    NVMeSlotRecord& record_;
    const ServiceVariant& variant_;
    SwitchPortHandle* handle_;
    const uint32_t word_;
};

} // namespace

uint8_t readDriveStatus(const NVMeSlotRecord& record)
{
    // A failed read gives all ones, which counts as no drive.
    PlxStatus ignored = SDK_STATUS_SUCCESS;
    return static_cast<uint8_t>(PlxPci_PciRegisterRead(record.driveBus, record.driveDevice, record.driveFunction,
                                                       DRIVE_STATUS_OFFSET, &ignored));
}

bool portLinkUp(const NVMeSlotRecord& record)
{
    PlxStatus ignored = SDK_STATUS_SUCCESS;
    const uint32_t portStatus =
        PlxPci_PciRegisterRead(record.portBus, record.portDevice, record.portFunction, PORT_STATUS_OFFSET, &ignored);
    return (portStatus & 0x00FF0000u) != 0;
}

void initLEDControlService(uint8_t slot, uint32_t registerValue, uint8_t driveIndex, SwitchPortHandle handle,
                           const ServiceVariant& variant)
{
    if (slot >= SLOT_TABLE_CAPACITY)
        return;
    NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[slot];
    const uint8_t status = readDriveStatus(record);
    (void)ZARNLEDControl(registerValue, driveIndex, handle, status == DRIVE_STATUS_REMOVABLE ? 'f' : 'a');
    record.ledState = startStateFor(status);
    if (variant.policy.startLinePerSlot) {
        char line[32];
        std::snprintf(line, sizeof line, "  %02x  %02x  %02x %02x", record.driveBus, record.driveDevice,
                      record.driveFunction, status);
        variant.message(line);
    }
}

void pollLEDControlService(uint8_t slot, const ServiceVariant& variant)
{
    if (slot >= SLOT_TABLE_CAPACITY)
        return;
    NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[slot];
    // The status is read before the switch is opened.
    const uint8_t status = readDriveStatus(record);
    OpenSwitch opened(&record.switchKey);
    if (!opened.isOpen()) {
        // The record keeps its state; the next pass tries again.
        variant.message(variant.policy.pollOpenFailed);
        return;
    }
    PlxStatus ignored = SDK_STATUS_SUCCESS;
    const uint32_t word = PlxPci_PlxMappedRegisterRead(opened.handle(), LED_DATA_REGISTER, &ignored);
    SlotPoll(record, variant, opened.handle(), word).step(status);
}
