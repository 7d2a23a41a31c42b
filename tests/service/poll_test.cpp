// One poll beyond the transition table: the settle counts, the displays over
// successive polls, and the failures a poll meets.
#include <gtest/gtest.h>

#include <numeric>

#include "service/led_service.h"
#include "tests/service/fake_card.h"

using namespace servicetest;
using plxfake::Op;

namespace {

constexpr uint32_t V = 0x51060300; // drive 1 shows f, drive 0 shows d

// One poll of a display: the status reads it meets, then the ledState, letters and driveStatus after it.
struct DisplayPoll {
    std::vector<uint32_t> reads;
    uint8_t ledState;
    std::string letters;
    uint8_t driveStatus;
};

class SlotPollTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        fake_ = &freshFake();
        addFakeSwitch(*fake_, 0x00, 0x00, V);
        ASSERT_EQ(scanAllDevice(), 1);
        fake_->calls.clear();
    }

    bool keeper() const { return GetParam(); }
    NVMeSlotRecord& record() { return g_NVMeManagerTABLE.slots[0]; }
    void setReads(std::vector<uint32_t> reads) { fake_->queueConfig(driveBus(0, 0), 0, 0, STATUS_OFFSET, reads); }
    void poll() { pollLEDControlService(0, seams_.variant(keeper())); }

    // Clears what the last poll recorded.
    void forget()
    {
        fake_->calls.clear();
        seams_ = Seams{};
    }

    void play(const std::vector<DisplayPoll>& polls)
    {
        for (size_t n = 0; n < polls.size(); ++n) {
            SCOPED_TRACE("poll n+" + std::to_string(n));
            setReads(polls[n].reads);
            forget();
            poll();
            EXPECT_EQ(record().ledState, polls[n].ledState);
            EXPECT_EQ(lettersWritten(*fake_, 0), polls[n].letters);
            EXPECT_EQ(record().driveStatus, polls[n].driveStatus);
            // Each write keeps drive 1's f as it was read.
            for (uint32_t word : fake_->writesTo(DATA_REGISTER))
                EXPECT_EQ(word & 0xFFFF00FFu, 0x51060000u);
        }
    }

    plxfake::FakePlx* fake_ = nullptr;
    Seams seams_;
};

struct SettleCase {
    const char* name;
    uint8_t ledState;
    uint8_t stored;
    std::vector<uint32_t> reads;
    std::string letters;
    unsigned pauseTotal;
    size_t readsAfterFirst;
    uint8_t driveStatusAfter;
};

// The settle counts, and a check that succeeds only the second time.
const SettleCase SETTLE_CASES[] = {
    {"activeFirstCheck", 40, 0x00, {0x08, 0x08}, "d", 100, 1, 0x08},
    {"activeNoCheck", 40, 0x00, {0x08, 0x00}, "dgdgdgd", 360, 3, 0x08},
    {"activeSecondCheck", 40, 0x00, {0x08, 0x00, 0x08}, "dgd", 220, 2, 0x08},
    {"removableDuringInsertionFirstCheck", 3, 0x08, {0x0B, 0x08}, "gd", 120, 1, 0x08},
    {"removableDuringInsertionNoCheck", 3, 0x08, {0x0B}, "gdgdgd", 260, 2, 0x0B},
    {"removableDuringInsertionSecondCheck", 3, 0x08, {0x0B, 0x0B, 0x08}, "gdgd", 240, 2, 0x08},
};

TEST_P(SlotPollTest, SettleSequenceCounts)
{
    for (const SettleCase& c : SETTLE_CASES) {
        SCOPED_TRACE(c.name);
        record().ledState = c.ledState;
        record().driveStatus = c.stored;
        setReads(c.reads);
        forget();
        poll();
        EXPECT_EQ(lettersWritten(*fake_, 0), c.letters);
        EXPECT_EQ(std::accumulate(seams_.pauses.begin(), seams_.pauses.end(), 0u), c.pauseTotal);
        EXPECT_EQ(statusReads(*fake_, driveBus(0, 0)), 1 + c.readsAfterFirst);
        EXPECT_EQ(record().driveStatus, c.driveStatusAfter);
        // Each pause is a flash's or a check's: 20 ms after a g, 100 ms before a read.
        for (unsigned pause : seams_.pauses)
            EXPECT_TRUE(pause == 20 || pause == 100) << pause;
    }
}

TEST_P(SlotPollTest, InsertionDisplay)
{
    record().ledState = 20;
    record().driveStatus = 0x00;
    play({
        {{0x08, 0x08}, 1, "d", 0x08},
        {{0x08}, 2, "", 0x08},
        {{0x08}, 3, "", 0x08},
        {{0x08}, 4, "", 0x08},
        {{0x08}, 5, "f", 0x08},
        {{0x08}, 6, "", 0x08},
        {{0x08}, 40, "a", 0x08},
        {{0x08}, 40, "", 0x08},
    });
}

TEST_P(SlotPollTest, RemovalDisplay)
{
    record().ledState = 40;
    record().driveStatus = 0x08;
    play({
        {{0x0B}, 61, "b", 0x0B},
        {{0x0B}, 62, "d", 0x0B},
        {{0x0B}, 63, "", 0x0B},
        {{0x0B}, 64, "", 0x0B},
        {{0x0B}, 65, "", 0x0B},
        {{0x0B}, 66, "f", 0x0B},
        {{0x0B}, 60, "g", 0x0B},
        {{0x0B}, 60, "", 0x0B},
    });
}

// Ready for removal while the insertion display runs: no removal display; and a
// vanished drive leaves code 7 showing in slotlampd, while slotkeeper writes g.
TEST_P(SlotPollTest, RemovalDuringInsertionAndThenGone)
{
    record().ledState = 20;
    record().driveStatus = 0x00;
    const std::string gone = keeper() ? "g" : "";
    play({
        {{0x08, 0x08}, 1, "d", 0x08},
        {{0x08}, 2, "", 0x08},
        // A check finds the drive active again: the display goes on.
        {{0x0B, 0x08}, 2, "gd", 0x08},
        {{0x08}, 3, "", 0x08},
        // No check does: amber stays, and the next poll moves the slot silently to removable.
        {{0x0B}, 3, "gdgdgd", 0x0B},
        {{0x0B}, 60, "", 0x0B},
        {{0xFF}, 20, gone, 0xFF},
        {{0xFF}, 20, "", 0xFF},
    });
}

TEST_P(SlotPollTest, OpenFailureChangesNothing)
{
    record().ledState = 40;
    record().driveStatus = 0x08;
    setReads({0x0B});
    fake_->failWhen(Op::DeviceOpen);
    poll();
    EXPECT_EQ(record().ledState, 40);
    EXPECT_EQ(record().driveStatus, 0x08);
    const std::vector<std::string> expected = {keeper() ? "Service ZARNCO_ORVANTA failed to open device."
                                                        : "Service ZARNCO_ORVANTA failed to open device. 1"};
    EXPECT_EQ(seams_.messages, expected);
    // Only the status read and the open: nothing read, written or closed.
    ASSERT_EQ(fake_->calls.size(), 2u);
    EXPECT_EQ(fake_->calls[0].op, Op::PciRegisterRead);
    EXPECT_EQ(fake_->calls[1].op, Op::DeviceOpen);
    EXPECT_TRUE(seams_.pauses.empty());

    // The next pass sees the change against the old status.
    fake_->statusFor = nullptr;
    forget();
    poll();
    EXPECT_EQ(record().ledState, 61);
    EXPECT_EQ(lettersWritten(*fake_, 0), "b");
    EXPECT_TRUE(seams_.messages.empty());
}

// A failed word read or LED write is not looked at: the state moves on.
TEST_P(SlotPollTest, FailedRegisterAccessIsNotLookedAt)
{
    record().ledState = 40;
    record().driveStatus = 0x08;
    setReads({0x0B});
    fake_->failWhen(Op::MappedRegisterRead);
    poll();
    EXPECT_EQ(record().ledState, 61);
    // The word of a failed read is all ones; drive 1's byte is taken from it.
    EXPECT_EQ(fake_->writesTo(DATA_REGISTER), std::vector<uint32_t>{0x51FF0100});

    fake_->statusFor = nullptr;
    fake_->failWhen(Op::MappedRegisterWrite, [](const plxfake::Call& call) { return call.args[1] == DATA_REGISTER; });
    forget();
    poll();
    EXPECT_EQ(record().ledState, 62);
    // The failed word write is not followed by the trigger.
    ASSERT_EQ(fake_->callsOf(Op::MappedRegisterWrite).size(), 1u);
    EXPECT_EQ(fake_->openHandles, 0);
    EXPECT_TRUE(seams_.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SlotPollTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "slotkeeper" : "slotlampd";
});

} // namespace
