// One run of the tool in process, with its sleeps recorded instead of taken.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/led_word.h"
#include "tests/support/sim_tree.h"
#include "tool/slotlamp.h"
#include "tool/usage.h"

namespace {

using simcard::SimTree;

// What a run printed, and the LED data word at each sleep.
struct Recorded {
    std::string out;
    std::vector<std::string> events; // "word 0x..." after each write seen, "sleep N" for each sleep
    int exitStatus = -1;
};

Recorded run(const SimTree& tree, std::vector<std::string> args)
{
    Recorded recorded;
    uint32_t lastSeen = tree.ledWord(0);
    const auto noteWord = [&] {
        const uint32_t now = tree.ledWord(0);
        char text[32];
        std::snprintf(text, sizeof text, "word 0x%08x", now);
        recorded.events.push_back(text);
        lastSeen = now;
    };
    const ToolIo io{
        [&](const std::string& text) { recorded.out += text; },
        [&](unsigned microseconds) {
            if (recorded.events.empty() || tree.ledWord(0) != lastSeen)
                noteWord();
            recorded.events.push_back("sleep " + std::to_string(microseconds));
        },
    };
    args.insert(args.begin(), "slotlamp");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    ::setenv("PLXPCI_SYSFS_ROOT", tree.root().c_str(), 1);
    recorded.exitStatus = runSlotlamp(static_cast<int>(argv.size()), argv.data(), io);
    ::unsetenv("PLXPCI_SYSFS_ROOT");
    if (tree.ledWord(0) != lastSeen)
        noteWord();
    return recorded;
}

class TimedSequences : public testing::Test {
protected:
    void SetUp() override
    {
        simcard::SwitchSpec spec;
        spec.ledWord = 0x51040000; // drive 1 shows code 4
        tree.addSwitch(spec);
    }
    SimTree tree;
};

const std::string SECOND = "sleep 1000000";

TEST_F(TimedSequences, HotInsertionForDriveZero)
{
    const Recorded r = run(tree, {"0", "g"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.events, (std::vector<std::string>{"word 0x51040300", SECOND, SECOND, "word 0x51040600", SECOND,
                                                  "word 0x51040000"}));
}

TEST_F(TimedSequences, HotRemovalForDriveOneWaitsAfterItsLastWrite)
{
    const Recorded r = run(tree, {"1", "h"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.events, (std::vector<std::string>{"word 0x51010000", SECOND, "word 0x51030000", SECOND, SECOND, SECOND,
                                                  SECOND, "word 0x51060000", SECOND, "word 0x51070000", SECOND}));
    EXPECT_EQ(tree.triggerWord(0), LED_TRIGGER_VALUE);
}

TEST_F(TimedSequences, NoDriveWritesTheWordBackWithTheSameWaits)
{
    tree.setLedWord(0, 0xAB0302FF);
    const Recorded r = run(tree, {"2", "h"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), SECOND), 7);
    EXPECT_EQ(tree.ledWord(0), 0xAB0302FFu);
    EXPECT_EQ(tree.triggerWord(0), LED_TRIGGER_VALUE);
}

TEST_F(TimedSequences, EachStepStartsFromTheToolsOwnLastWord)
{
    // Another program changes drive 1 during the sequence; the tool writes its old byte back.
    int sleeps = 0;
    const ToolIo io{[](const std::string&) {},
                    [&](unsigned) {
                        if (++sleeps == 1)
                            tree.setLedWord(0, 0x51060300);
                    }};
    const char* argv[] = {"slotlamp", "0", "g"};
    ::setenv("PLXPCI_SYSFS_ROOT", tree.root().c_str(), 1);
    EXPECT_EQ(runSlotlamp(3, argv, io), 0);
    ::unsetenv("PLXPCI_SYSFS_ROOT");
    EXPECT_EQ(tree.ledWord(0), 0x51040000u);
}

TEST(TimedSequenceFailures, FirstWriteFailingPrintsUsageAtOnce)
{
    SimTree tree;
    simcard::SwitchSpec spec;
    spec.resource0Bytes = 0x2BC; // the data word fits, the trigger does not
    tree.addSwitch(spec);
    const Recorded r = run(tree, {"0", "g"});
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.exitStatus, 1);
    // One write of the data word, no sleep, no further step.
    EXPECT_EQ(r.events, (std::vector<std::string>{"word 0x51000300"}));
}

} // namespace
