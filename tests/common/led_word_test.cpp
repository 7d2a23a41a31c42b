/*
 * Checks how LED words are built and written. ledWordWithCode sets the top byte to 0x51, puts the
 * code in drive 0's byte (bits 8–15) or drive 1's byte (bits 16–23) and clears the low byte.
 * ZARNLEDControl maps a letter to its code, then writes that word and the trigger value through
 * the fake PLX singleton.
 */
#include <gtest/gtest.h>

#include "common/led_word.h"
#include "tests/support/plx_fake.h"

using plxfake::FakePlx;
using plxfake::Op;

namespace {

struct RuleCase {
    uint32_t word;
    unsigned drive;
    uint8_t code;
    uint32_t expected;
};

class LedWordRule : public testing::TestWithParam<RuleCase> {};

TEST_P(LedWordRule, ReplacesOneDriveTagsAndClearsTheLowByte)
{
    const RuleCase& c = GetParam();
    EXPECT_EQ(ledWordWithCode(c.word, c.drive, c.code), c.expected);
}

// Worked row: 0x00FFFFFF with drive 1 and code 7 gets tag 0x51 and 0x07 in bits 16–23, keeps drive
// 0's 0xFF and clears the low byte, giving 0x5107FF00.
INSTANTIATE_TEST_SUITE_P(Table, LedWordRule,
                         testing::Values(RuleCase{0x00000000, 0, 1, 0x51000100},
                                         RuleCase{0xAB0302FF, 0, 6, 0x51030600}, // tag replaced, drive 1 kept
                                         RuleCase{0x51000100, 1, 0, 0x51000100}, RuleCase{0x00FFFFFF, 1, 7, 0x5107FF00},
                                         RuleCase{0xFFFFFFFF, 0, 0, 0x51FF0000},
                                         RuleCase{0x51000600, 2, 3, 0x51000600}, // no drive: unchanged
                                         RuleCase{0x12345678, 255, 3, 0x12345678}));

TEST(LedPatternLetters, MapToTheirCodes)
{
    // Code 5 has no letter: 'e' is 4 and 'f' jumps to 6.
    const std::pair<char, int> table[] = {{'a', 0}, {'b', 1}, {'c', 2}, {'d', 3}, {'e', 4}, {'f', 6}, {'g', 7}};
    for (const auto& [letter, code] : table)
        EXPECT_EQ(ledCodeForPattern(letter), code) << letter;
    for (char other : {'h', 'z', 'A', '\0', '5'})
        EXPECT_FALSE(ledCodeForPattern(other)) << other;
}

class ZarnLedControl : public testing::Test {
protected:
    // The fake is a shared singleton, so it is reset before each test; the handle carries the open
    // mark and bus 1, which shows as the first argument of each recorded write.
    void SetUp() override
    {
        fake.reset();
        handle.key.bus = 1;
        handle.openMagic = PLX_HANDLE_OPEN_MAGIC;
    }
    FakePlx& fake = FakePlx::instance();
    SwitchPortHandle handle{};
};

TEST_F(ZarnLedControl, WritesTheWordThenTheTrigger)
{
    EXPECT_EQ(ZARNLEDControl(0x00000000, 0, handle, 'b'), 0);
    ASSERT_EQ(fake.calls.size(), 2u);
    // 'b' is code 1, so word 0 on drive 0 becomes 0x51000100; it goes to the data register 0x2b8
    // before the trigger goes to 0x2c0.
    EXPECT_EQ(fake.calls[0].text(), "MappedRegisterWrite(0x1,0x2b8,0x51000100)");
    EXPECT_EQ(fake.calls[1].text(), "MappedRegisterWrite(0x1,0x2c0,0x86033)");
}

TEST_F(ZarnLedControl, UnknownDriveWritesTheWordBackAndStillTriggers)
{
    (void)ZARNLEDControl(0x51000600, 2, handle, 'd');
    EXPECT_EQ(fake.writesTo(LED_DATA_REGISTER), std::vector<uint32_t>{0x51000600});
    EXPECT_EQ(fake.writesTo(LED_TRIGGER_REGISTER), std::vector<uint32_t>{LED_TRIGGER_VALUE});
}

TEST_F(ZarnLedControl, LettersOutsideAToGWriteNothing)
{
    for (char letter : {'h', 'z', 'A'})
        EXPECT_EQ(ZARNLEDControl(0, 0, handle, letter), 0);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ZarnLedControl, FailedWordWriteSkipsTheTriggerAndStillReturnsZero)
{
    fake.failWhen(Op::MappedRegisterWrite, [](const plxfake::Call& c) { return c.args[1] == LED_DATA_REGISTER; });
    EXPECT_EQ(ZARNLEDControl(0, 1, handle, 'g'), 0);
    // Only the refused data write is recorded; its value 0x51070000 is code 7 for 'g' in drive 1's
    // byte.
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].args[2], 0x51070000u);
}

} // namespace
