// A slot's start pattern, the switch probe and the loop's pass.
#include <gtest/gtest.h>

#include "common/slot_table.h"
#include "service/led_service.h"
#include "service/poll_loop.h"
#include "service/switch_probe.h"
#include "tests/service/fake_card.h"

using namespace servicetest;
using plxfake::Op;

namespace {

// Flattens the fake's recorded calls to their operations, keeping their order, so a test can
// compare whole sequences.
std::vector<Op> opsOf(const plxfake::FakePlx& fake)
{
    std::vector<Op> ops;
    for (const plxfake::Call& call : fake.calls)
        ops.push_back(call.op);
    return ops;
}

// status is what init's own read finds, letter the start pattern it must write, ledState the state
// it must leave, keeperLine the one message only slotkeeper prints.
struct StartCase {
    uint8_t status;
    char letter;
    uint8_t ledState;
    const char* keeperLine;
};

// Only 0x0B gives f and state 60, and only 0x08 gives state 40; every other status here, 0x00,
// 0x0A and 0xFF, gives a and state 20.
const StartCase START_CASES[] = {
    {0x0B, 'f', 60, "  04  00  00 0b"}, {0x08, 'a', 40, "  04  00  00 08"}, {0x00, 'a', 20, "  04  00  00 00"},
    {0x0A, 'a', 20, "  04  00  00 0a"}, {0xFF, 'a', 20, "  04  00  00 ff"},
};

TEST(InitLEDControlService, PatternAndStateFromItsOwnRead)
{
    // Each combination starts from a fresh fake and a new scan, so nothing recorded carries over.
    for (bool keeper : {false, true}) {
        for (const StartCase& c : START_CASES) {
            SCOPED_TRACE(std::string(keeper ? "slotkeeper " : "slotlampd ") + c.keeperLine);
            plxfake::FakePlx& fake = freshFake();
            addFakeSwitch(fake, 0x00, 0x00, 0);
            ASSERT_EQ(scanAllDevice(), 1);
            // The status is changed after the scan, so the expected result can come only from
            // init's own read.
            fake.setConfig(driveBus(0, 1), 0, 0, STATUS_OFFSET, c.status);
            // A marker value: init must set ledState but leave the stored status alone.
            g_NVMeManagerTABLE.slots[1].driveStatus = 0x5A; // must stay
            SwitchPortKey key = g_NVMeManagerTABLE.slots[1].switchKey;
            SwitchPortHandle handle{};
            // The test opens the handle itself; init uses it without closing it, which openHandles
            // being 1 confirms, and the test closes it at the end.
            ASSERT_EQ(PlxPci_DeviceOpen(&key, &handle), SDK_STATUS_SUCCESS);
            fake.calls.clear();
            Seams seams;

            initLEDControlService(1, 0x77C30499, 1, handle, seams.variant(keeper));

            EXPECT_EQ(g_NVMeManagerTABLE.slots[1].ledState, c.ledState);
            EXPECT_EQ(g_NVMeManagerTABLE.slots[1].driveStatus, 0x5A);
            EXPECT_EQ(registerWrites(fake), expectedWrites(std::string(1, c.letter), 1, 0x77C30499));
            // Its own status read, then the word and the trigger; the handle is the caller's.
            const std::vector<Op> ops = {Op::PciRegisterRead, Op::MappedRegisterWrite, Op::MappedRegisterWrite};
            EXPECT_EQ(opsOf(fake), ops);
            EXPECT_EQ(statusReads(fake, driveBus(0, 1)), 1u);
            EXPECT_EQ(fake.openHandles, 1);
            // slotlampd prints nothing here; slotkeeper prints one line ending in the status read,
            // in hex.
            EXPECT_EQ(seams.messages, keeper ? std::vector<std::string>{c.keeperLine} : std::vector<std::string>{});
            EXPECT_TRUE(seams.pauses.empty());
            (void)PlxPci_DeviceClose(&handle);
        }
    }
}

// Each probe failure reports one of these texts, so the expected messages name the step that
// failed.
const SwitchProbeTexts TEXTS = {"find", "open", "read"};

struct ProbeCase {
    const char* name;
    std::vector<Op> failing;
    std::vector<std::string> messages;
    std::vector<Op> ops;
};

// A failed search still goes on to open, read and close; a failed open ends the probe with no read
// or close; a failed read still closes.
const ProbeCase PROBE_CASES[] = {
    {"allWell", {}, {}, {Op::DeviceFind, Op::DeviceOpen, Op::MappedRegisterRead, Op::DeviceClose}},
    {"searchFails",
     {Op::DeviceFind},
     {"find"},
     {Op::DeviceFind, Op::DeviceOpen, Op::MappedRegisterRead, Op::DeviceClose}},
    {"openFails", {Op::DeviceOpen}, {"open"}, {Op::DeviceFind, Op::DeviceOpen}},
    {"searchAndOpenFail", {Op::DeviceFind, Op::DeviceOpen}, {"find", "open"}, {Op::DeviceFind, Op::DeviceOpen}},
    {"readFails",
     {Op::MappedRegisterRead},
     {"read"},
     {Op::DeviceFind, Op::DeviceOpen, Op::MappedRegisterRead, Op::DeviceClose}},
};

TEST(SwitchProbe, OneMessagePerFailureAndAFailedOpenEndsIt)
{
    for (const ProbeCase& c : PROBE_CASES) {
        SCOPED_TRACE(c.name);
        plxfake::FakePlx& fake = freshFake();
        // Another vendor's device comes first in the search order.
        fake.devices.push_back({0, 0, 2, 0, 0x8086, 0x8718});
        addFakeSwitch(fake, 0x08, 0x08, 0);
        for (Op op : c.failing)
            fake.failWhen(op);
        Seams seams;
        probeSwitch(TEXTS, seams.variant(false));
        EXPECT_EQ(seams.messages, c.messages);
        EXPECT_EQ(opsOf(fake), c.ops);
        EXPECT_EQ(fake.calls[0].args[0], 0u); // the first matching device
        if (c.failing.empty()) {
            EXPECT_EQ(fake.calls[1].args[0], upstreamBus(0));
            EXPECT_EQ(fake.calls[2].args[1], DATA_REGISTER);
        }
        // Every open is closed and nothing is written: the probe only reads.
        EXPECT_EQ(fake.openHandles, 0);
        EXPECT_TRUE(fake.callsOf(Op::MappedRegisterWrite).empty());
    }
}

TEST(PollAllSlots, SleepsThenPollsEverySlotInOrder)
{
    plxfake::FakePlx& fake = freshFake();
    addFakeSwitch(fake, 0x08, 0x0B, 0);
    addFakeSwitch(fake, 0x00, 0x08, 0);
    // Two switches with two drives each give four slot records.
    ASSERT_EQ(scanAllDevice(), 2);
    fake.calls.clear();
    Seams seams;
    pollAllSlots(seams.variant(false));
    EXPECT_EQ(seams.pauses, std::vector<unsigned>{1000});
    std::vector<uint32_t> statusBuses;
    for (const plxfake::Call& call : fake.callsOf(Op::PciRegisterRead))
        statusBuses.push_back(call.args[0]);
    // Slot records are polled in table order, switch by switch and drive by drive, each with its
    // own open and close.
    const std::vector<uint32_t> order = {driveBus(0, 0), driveBus(0, 1), driveBus(1, 0), driveBus(1, 1)};
    EXPECT_EQ(statusBuses, order);
    EXPECT_EQ(fake.callsOf(Op::DeviceOpen).size(), 4u);
    EXPECT_EQ(fake.callsOf(Op::DeviceClose).size(), 4u);
    // The scan's states were steady: nothing is written.
    EXPECT_TRUE(fake.callsOf(Op::MappedRegisterWrite).empty());
}

TEST(PollAllSlots, WithNoSlotOnlySleeps)
{
    plxfake::FakePlx& fake = freshFake();
    // With an empty table a pass makes no card calls and prints nothing, even for slotkeeper; it
    // only makes its one 1000 ms pause.
    ASSERT_EQ(scanAllDevice(), 0);
    fake.calls.clear();
    Seams seams;
    pollAllSlots(seams.variant(true));
    EXPECT_EQ(seams.pauses, std::vector<unsigned>{1000});
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(seams.messages.empty());
}

} // namespace
