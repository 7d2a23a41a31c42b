// The real slotlamp against simulated cards: every command line, output and exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"
#include "tool/usage.h"

namespace {

using simcard::SimTree;
using testing_support::ProgramResult;

// Its top and bottom bytes are not ones the tool keeps: after drive 0 with pattern a the word
// reads 0x51030000, so only drive 1's byte 03 survives a write.
constexpr uint32_t START_WORD = 0xAB0302FF;
// The value the trigger register must hold after any LED write.
constexpr uint32_t TRIGGER = 0x86033;
const char* const NO_CARD = "No ORVANTA_DUO NVMe card exists. ZARN Inc.!";
const char* const NO_OPEN = "\nCould not open ORVANTA_DUO device. ZARN Inc.!";

// PLXPCI_SYSFS_ROOT points the built program at the simulated tree, so its search runs over that
// tree's devices.
ProgramResult slotlamp(const SimTree& tree, const std::vector<std::string>& args)
{
    return testing_support::runProgram(SLOTLAMP_PATH, args, {{"PLXPCI_SYSFS_ROOT", tree.root()}});
}

// One switch: drive 0 active on bus 03, drive 1 ready for removal on bus 04.
class Slotlamp : public testing::Test {
protected:
    // Drive 0's status 0x08 and drive 1's 0x0B come back in the reports as 08 and 0b.
    void SetUp() override
    {
        simcard::SwitchSpec spec;
        spec.drives[0].status = 0x08;
        spec.drives[1].status = 0x0B;
        spec.ledWord = START_WORD;
        tree.addSwitch(spec);
    }
    SimTree tree;
};

struct Row {
    std::vector<std::string> args;
    std::string out;
    int exitStatus;
    uint32_t word;    // LED data word afterwards
    uint32_t trigger; // trigger register afterwards
};

TEST_F(Slotlamp, CommandLineTable)
{
    const std::string usage = usageText();
    // Only the first character of each argument counts, as the rows with zebra, 10 and bz show.
    // Pattern letters a to f put codes 0, 1, 2, 3, 4 and 6 into the drive's byte: bits 8 to 15 for
    // drive 0, bits 16 to 23 for drive 1. Drive 2, z or an empty drive id writes the word back
    // unchanged and sets the trigger, while an unknown or empty pattern prints the usage and
    // writes nothing.
    const Row rows[] = {
        {{"z", "z"}, "55\n", 0, START_WORD, 0},
        {{"zebra", "zz"}, "55\n", 0, START_WORD, 0},
        {{"0", "z"}, "03 08\n", 0, START_WORD, 0},
        {{"1", "z"}, "04 0b\n", 0, START_WORD, 0},
        {{"10", "z", "extra"}, "04 0b\n", 0, START_WORD, 0},
        {{"2", "z"}, "", 0, START_WORD, 0},
        {{"0", "a"}, "", 0, 0x51030000, TRIGGER},
        {{"0", "b"}, "", 0, 0x51030100, TRIGGER},
        {{"0", "c"}, "", 0, 0x51030200, TRIGGER},
        {{"0", "d"}, "", 0, 0x51030300, TRIGGER},
        {{"0", "e"}, "", 0, 0x51030400, TRIGGER},
        {{"0", "f"}, "", 0, 0x51030600, TRIGGER},
        {{"1", "a"}, "", 0, 0x51000200, TRIGGER},
        {{"1", "bz"}, "", 0, 0x51010200, TRIGGER},
        {{"1", "f"}, "", 0, 0x51060200, TRIGGER},
        {{"2", "d"}, "", 0, START_WORD, TRIGGER}, // no drive: the word goes back unchanged
        {{"z", "e"}, "", 0, START_WORD, TRIGGER},
        {{"0", "i"}, usage, 1, START_WORD, 0},
        {{"0", "A"}, usage, 1, START_WORD, 0},
        {{"0", "7"}, usage, 1, START_WORD, 0},
        {{"0", ""}, usage, 1, START_WORD, 0},
        {{"", "b"}, "", 0, START_WORD, TRIGGER},
        {{"0"}, usage, 1, START_WORD, 0},
        {{}, usage, 1, START_WORD, 0},
    };
    // Word and trigger are reset before each row, so every row starts alike, and a trigger still
    // at 0 shows that nothing was written.
    for (const Row& row : rows) {
        // The quoted arguments label any failing expectation with its row.
        std::string line;
        for (const std::string& a : row.args)
            line += "'" + a + "' ";
        tree.setLedWord(0, START_WORD);
        tree.setTriggerWord(0, 0);
        const ProgramResult result = slotlamp(tree, row.args);
        EXPECT_EQ(result.out, row.out) << line;
        EXPECT_EQ(result.err, "") << line;
        EXPECT_EQ(result.exitStatus, row.exitStatus) << line;
        EXPECT_EQ(tree.ledWord(0), row.word) << line;
        EXPECT_EQ(tree.triggerWord(0), row.trigger) << line;
    }
}

TEST_F(Slotlamp, UsageTextIsExact)
{
    // The two upper rules have 75 dashes and the closing one 74; the text is compared byte for
    // byte.
    const std::string rule(75, '-');
    const std::string expected = "\n" + rule + "\nZARN ORVANTA_DUO NVMe LED Control Tool  Release 20261215\n" + rule +
                                 "\nUsage:\nslotwarden NVMeDriveID LEDPattern\n  NVMeDriveID ::= [ 0 | 1 ]\n"
                                 "  LEDPattern  ::= [ a | b | c | d | e | f ]\n"
                                 "    a: Turn green and red LEDs off to indicate idle\n"
                                 "    b: Blink red LED in 4Hz to indicate drive identify / locate\n"
                                 "    c: Blink red LED in 1Hz to indicate rebuild\n"
                                 "    d: Blink red and green in 2Hz (amber) to indicate power transiton\n"
                                 "    e: Turn on red LED to indicate drive fail\n"
                                 "    f: Turn on green LED to indicate save to remove drive\n"
                                 "    g: hot insertion:  Blink amber LED in 2Hz for 2 seconds,\n"
                                 "                       and turn on green LED 1 second.\n"
                                 "    h: hot removal:    Blink red LED in 4Hz for 2 seconds,\n"
                                 "                       Blink amber LED in 2Hz for 2 seconds\n"
                                 "                       and turn on green LED\n" +
                                 std::string(74, '-') + "\n";
    // x is no pattern letter, so the tool prints the usage text.
    EXPECT_EQ(slotlamp(tree, {"0", "x"}).out, expected);
}

TEST(SlotlampFailures, NoSwitch)
{
    SimTree empty;
    empty.addDevice({0, 0, 2, 0}, 0x8086, 0x1234, 0x030000);
    // Even the command line that would print the usage gets only the no-card message, so the
    // search runs before the arguments are judged.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"z", "z"}, {"0", "b"}, {"0", "x"}}) {
        const ProgramResult result = slotlamp(empty, args);
        EXPECT_EQ(result.out, NO_CARD);
        EXPECT_EQ(result.exitStatus, 1);
    }
}

TEST(SlotlampFailures, TreesTheLayerCannotUse)
{
    // Config files too short to name the switch's ports: no card. With only the
    // upstream port's cut, the first match is a downstream port, which has no registers.
    {
        SimTree tree;
        tree.addSwitch();
        const simcard::SwitchAddresses a = simcard::switchAddresses(0);
        tree.truncateConfig(a.upstream, 2);
        EXPECT_EQ(slotlamp(tree, {"z", "z"}).out, NO_OPEN);
        // Cutting both downstream ports' config as well leaves no matching device, so the message
        // changes to no card.
        tree.truncateConfig(a.downstream[0], 3);
        tree.truncateConfig(a.downstream[1], 0);
        EXPECT_EQ(slotlamp(tree, {"z", "z"}).out, NO_CARD);
    }
    // No register file: the open fails.
    {
        SimTree tree;
        simcard::SwitchSpec spec;
        spec.resource0Bytes = 0;
        tree.addSwitch(spec);
        // With no register file the open fails even for the probe, which reads no drive.
        const ProgramResult result = slotlamp(tree, {"z", "z"});
        EXPECT_EQ(result.out, NO_OPEN);
        EXPECT_EQ(result.exitStatus, 1);
    }
    // A register file too short for the LED registers: the read fails, so the probe gets the usage text.
    {
        SimTree tree;
        simcard::SwitchSpec spec;
        spec.resource0Bytes = 0x100;
        tree.addSwitch(spec);
        const ProgramResult result = slotlamp(tree, {"z", "z"});
        EXPECT_EQ(result.out, usageText());
        EXPECT_EQ(result.exitStatus, 1);
    }
    // A drive's config cut short: its status reads as all ones.
    {
        SimTree tree;
        tree.addSwitch();
        // Cut to 0x40 bytes, the file ends before the status byte, which then reads as ff.
        tree.truncateConfig(simcard::switchAddresses(0).drive[0], 0x40);
        const ProgramResult result = slotlamp(tree, {"0", "z"});
        EXPECT_EQ(result.out, "03 ff\n");
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST(SlotlampFailures, EmptySlotReportsItsStatus)
{
    SimTree tree;
    simcard::SwitchSpec spec;
    spec.drives[1].present = false;
    tree.addSwitch(spec);
    // A missing drive still gets a report: its bus 04 and the status ff.
    EXPECT_EQ(slotlamp(tree, {"1", "z"}).out, "04 ff\n");
}

} // namespace

namespace {

TEST_F(Slotlamp, HotInsertionTakesItsThreeSecondsForReal)
{
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = slotlamp(tree, {"1", "g"});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitStatus, 0);
    // The lower bound is the 2 s of amber blinking and 1 s of green that g takes by the usage
    // text; the upper leaves room for a slow machine.
    EXPECT_GE(seconds, 3.0);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(tree.ledWord(0), 0x51000200u); // drive 1 off at the end, drive 0 keeps code 2
}

} // namespace
