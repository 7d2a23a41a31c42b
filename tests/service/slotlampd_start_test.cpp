// slotlampd's start-up and announcement on the in-process fake.
#include <gtest/gtest.h>

#include "service/linux/slotlampd.h"
#include "service/poll_loop.h"
#include "tests/service/fake_card.h"

using namespace servicetest;
using plxfake::Op;

namespace {

class SlotlampdStart : public testing::Test {
protected:
    void SetUp() override { fake_ = &freshFake(); }

    std::vector<std::string> startAndAnnounce()
    {
        const ServiceVariant variant = seams_.variant(false);
        startSlotlampd(variant);
        announceSlotlampd(variant);
        return seams_.messages;
    }

    // The LED words written to the switch on `bus`.
    std::vector<uint32_t> wordsWrittenOn(uint8_t bus) const
    {
        std::vector<uint32_t> words;
        for (const plxfake::Call& call : fake_->callsOf(Op::MappedRegisterWrite))
            if (call.args[0] == bus && call.args[1] == DATA_REGISTER)
                words.push_back(call.args[2]);
        return words;
    }

    plxfake::FakePlx* fake_ = nullptr;
    Seams seams_;
};

const std::string RUNNING = "Run ZARNCO_ORVANTA NVMe LED Service... ";

TEST_F(SlotlampdStart, NoSwitch)
{
    // The fake opens any key; the real layer cannot open one that names no device.
    fake_->failWhen(Op::DeviceOpen);
    const std::vector<std::string> expected = {
        "init Service ZARNCO_ORVANTA failed to find device.",
        "init Service ZARNCO_ORVANTA failed to open device. 2",
        "Service ZARNCO_ORVANTA failed to detect device.",
        "Service ZARNCO_ORVANTA failed to open device. 0",
        RUNNING,
    };
    EXPECT_EQ(startAndAnnounce(), expected);
    EXPECT_TRUE(fake_->callsOf(Op::MappedRegisterRead).empty());
    EXPECT_TRUE(fake_->callsOf(Op::MappedRegisterWrite).empty());
    EXPECT_TRUE(seams_.pauses.empty());

    // A pass only sleeps.
    fake_->calls.clear();
    pollAllSlots(seams_.variant(false));
    EXPECT_TRUE(fake_->calls.empty());
    EXPECT_EQ(seams_.pauses, std::vector<unsigned>{1000});
    EXPECT_EQ(seams_.messages.size(), expected.size());
}

TEST_F(SlotlampdStart, ReadFailuresOfBothProbes)
{
    addFakeSwitch(*fake_, 0x08, 0x08, 0x51000000);
    fake_->failWhen(Op::MappedRegisterRead);
    const std::vector<std::string> expected = {
        "init Service ZARNCO_ORVANTA failed to read register.",
        "Service ZARNCO_ORVANTA failed to read device registers.",
        RUNNING,
    };
    EXPECT_EQ(startAndAnnounce(), expected);
    EXPECT_EQ(fake_->openHandles, 0);
}

TEST_F(SlotlampdStart, OneSwitchGetsBothStartPatterns)
{
    addFakeSwitch(*fake_, 0x0B, 0x08, 0x51030300);
    EXPECT_EQ(startAndAnnounce(), std::vector<std::string>{RUNNING});
    // Each record reads the word afresh: drive 0 gets f, then drive 1 a over it.
    const std::vector<uint32_t> words = {0x51030600, 0x51000600};
    EXPECT_EQ(wordsWrittenOn(upstreamBus(0)), words);
    EXPECT_EQ(fake_->writesTo(TRIGGER_REGISTER).size(), 2u);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, 60);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].driveStatus, 0x0B);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[1].ledState, 40);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[1].driveStatus, 0x08);
    // Two probes and two records, each opened and closed once.
    EXPECT_EQ(fake_->callsOf(Op::DeviceOpen).size(), 4u);
    EXPECT_EQ(fake_->openHandles, 0);
    EXPECT_TRUE(seams_.pauses.empty());

    // Every pass polls both records; with the drives unchanged nothing is written.
    fake_->calls.clear();
    pollAllSlots(seams_.variant(false));
    EXPECT_EQ(fake_->callsOf(Op::DeviceOpen).size(), 2u);
    EXPECT_TRUE(fake_->callsOf(Op::MappedRegisterWrite).empty());
}

TEST_F(SlotlampdStart, OnlyTheFirstSwitchGetsStartPatterns)
{
    addFakeSwitch(*fake_, 0x08, 0x08, 0x51000000);
    addFakeSwitch(*fake_, 0x0B, 0x00, 0x51040400);
    EXPECT_EQ(startAndAnnounce(), std::vector<std::string>{RUNNING});
    EXPECT_EQ(wordsWrittenOn(upstreamBus(0)).size(), 2u);
    EXPECT_TRUE(wordsWrittenOn(upstreamBus(1)).empty());
    EXPECT_EQ(fake_->registerValue(upstreamBus(1), DATA_REGISTER), 0x51040400u);
    // Records 2 and 3 keep what the scan gave them.
    EXPECT_EQ(g_NVMeManagerTABLE.slots[2].ledState, 60);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[3].ledState, 20);

    fake_->calls.clear();
    pollAllSlots(seams_.variant(false));
    EXPECT_EQ(fake_->callsOf(Op::DeviceOpen).size(), 4u);
}

TEST_F(SlotlampdStart, RecordWhoseSwitchDoesNotOpen)
{
    addFakeSwitch(*fake_, 0x08, 0x0B, 0x51000000);
    // The scan reads 0x08, the start pattern pass 0x0B.
    fake_->queueConfig(driveBus(0, 0), 0, 0, STATUS_OFFSET, {0x08, 0x0B});
    // Opens: the probe, record 0, record 1, the worker's probe. Record 0's fails.
    int opens = 0;
    fake_->failWhen(Op::DeviceOpen, [&opens](const plxfake::Call&) { return ++opens == 2; });
    const std::vector<std::string> expected = {"Service ZARNCO_ORVANTA failed to open device. 3", RUNNING};
    EXPECT_EQ(startAndAnnounce(), expected);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].driveStatus, 0x08);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, 40);
    // Record 1 is still visited.
    EXPECT_EQ(fake_->writesTo(DATA_REGISTER), std::vector<uint32_t>{0x51060000});
    EXPECT_EQ(g_NVMeManagerTABLE.slots[1].ledState, 60);
    EXPECT_EQ(fake_->openHandles, 0);
}

TEST_F(SlotlampdStart, StatusChangingBetweenTheTwoStartReads)
{
    addFakeSwitch(*fake_, 0x00, 0x00, 0x51000000);
    // The scan and the pass read 0x00; the start pattern's own read, and every later one, 0x08.
    fake_->queueConfig(driveBus(0, 0), 0, 0, STATUS_OFFSET, {0x00, 0x00, 0x08});
    (void)startAndAnnounce();
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].driveStatus, 0x00);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, 40);

    // The first poll sees a change against the pass's read and starts the insertion display.
    fake_->calls.clear();
    pollAllSlots(seams_.variant(false));
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, 1);
    EXPECT_EQ(lettersWritten(*fake_, 0), "d");
}

} // namespace
