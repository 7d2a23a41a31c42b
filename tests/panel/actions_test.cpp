// The presence probe, Blink and Power on: with a stand-in tool for the exact
// runs, and with the real slotlamp on a simulated card for the LED word.
#include <QComboBox>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "panel/process1.h"
#include "panel/tool_run.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/sim_tree.h"

namespace {

// The exact text that a failed probe leaves as the whole log.
const QString DRIVER_ERROR = QStringLiteral("ERROR: driver not install!!");

// Calls the window's driverSupportChecked slot through Qt's meta-object system; the -1 remains
// only if the call cannot be made.
int probe(MainWindow& window)
{
    int result = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(&window, "driverSupportChecked", Q_RETURN_ARG(int, result)));
    return result;
}

QComboBox* patternList(MainWindow& window, int drive)
{
    return qobject_cast<QComboBox*>(widget(window, drive == 0 ? "comboBox_drive0" : "comboBox_drive1"));
}

// Drive 0's code is bits 8–15 of the LED word and drive 1's is bits 16–23; from 0x51040200 they
// are 0x02 and 0x04.
uint8_t driveCode(uint32_t ledWord, int drive)
{
    return static_cast<uint8_t>(ledWord >> (drive == 0 ? 8 : 16));
}

// --- the probe's decision, through a stand-in tool ---

struct ProbeCase {
    const char* output;
    int result;
};

class PanelProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(PanelProbe, DecidesOnTheFirstTwoBytesOnly)
{
    FakeTool tool;
    tool.answer("z", "z", QByteArray(GetParam().output));
    WorkingFolder inside(tool.folder());
    FakeSlotFiles files;
    auto window = makeWindow(files);
    window->findChild<QTextEdit*>()->append(QStringLiteral("earlier line"));

    EXPECT_EQ(probe(*window), GetParam().result);
    EXPECT_EQ(logText(*window), GetParam().result == 0 ? QStringLiteral("earlier line") : DRIVER_ERROR);
    EXPECT_EQ(tool.runs(), QStringList{QStringLiteral("z z")});
}

// Output passes only when its first two bytes are "55", whatever follows; a leading space, a
// single digit or empty output fails.
INSTANTIATE_TEST_SUITE_P(Outputs, PanelProbe,
                         testing::Values(ProbeCase{"55\n", 0}, ProbeCase{"55", 0}, ProbeCase{"55x", 0},
                                         ProbeCase{"", 1}, ProbeCase{"5", 1}, ProbeCase{"5x", 1}, ProbeCase{" 55", 1},
                                         ProbeCase{"No ORVANTA_DUO NVMe card exists. ZARN Inc.!", 1}));

// With no answer set the probe fails twice, and the log still holds one error line because each
// failure replaces the log.
TEST(PanelProbeAgain, TwoFailuresLeaveOneErrorLine)
{
    FakeTool tool;
    WorkingFolder inside(tool.folder());
    FakeSlotFiles files;
    auto window = makeWindow(files);
    EXPECT_EQ(probe(*window), 1);
    EXPECT_EQ(probe(*window), 1);
    EXPECT_EQ(logText(*window), DRIVER_ERROR);
}

// Indexes 0 to 7 pick "a" to "h"; any index out of range, including -1 for no selection, falls
// back to "a".
TEST(PanelPatternLetters, FollowTheListIndexWithAForAnythingElse)
{
    const char* const expected[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(patternForIndex(i), expected[i]) << i;
    for (int i : {-1, 8, 100})
        EXPECT_STREQ(patternForIndex(i), "a") << i;
}

// --- every action in a folder without slotlamp ---

struct MissingToolCase {
    const char* button;
    bool stopsProcess1; // Power on and Blink stop the shared process before their probe
};

class PanelMissingTool : public testing::TestWithParam<MissingToolCase> {};

// In an empty folder the probe fails, so each action writes only the error, changes no control's
// enabled state and touches no slot file; the sleeper on process1 shows which actions stop it.
TEST_P(PanelMissingTool, LeavesOnlyTheDriverErrorAndDisablesNothing)
{
    QTemporaryDir empty;
    WorkingFolder inside(empty.path());
    FakeSlotFiles files;
    auto window = makeWindow(files);
    window->findChild<QTextEdit*>()->append(QStringLiteral("earlier line"));
    EnabledChanges recorder(*window,
                            std::vector<const char*>(std::begin(DRIVE_CONTROL_NAMES), std::end(DRIVE_CONTROL_NAMES)));
    startSleeperOnProcess1();

    click(*window, GetParam().button);

    EXPECT_EQ(logText(*window), DRIVER_ERROR);
    EXPECT_TRUE(recorder.changes().empty());
    EXPECT_EQ(process1->state() == QProcess::NotRunning, GetParam().stopsProcess1);
    EXPECT_EQ(files.listings, 0);
    EXPECT_TRUE(files.writes.empty());
    // Stops the shared process so that it does not carry into the next case.
    stopProcess1();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, PanelMissingTool,
    testing::Values(MissingToolCase{"pushButton_drive0", true}, MissingToolCase{"pushButton_drive1", true},
                    MissingToolCase{"pushButton_poweronP0", true}, MissingToolCase{"pushButton_poweronP1", true},
                    MissingToolCase{"pushButton_p0Eject", false}, MissingToolCase{"pushButton_p1Eject", false}));

// --- Blink's runs, through a stand-in tool ---

TEST(PanelBlinkRuns, ReadOnlyTheOwnListAfterTheProbe)
{
    FakeTool tool;
    tool.answer("z", "z", "55\n");
    WorkingFolder inside(tool.folder());
    FakeSlotFiles files;
    auto window = makeWindow(files);

    // A change of selection runs nothing by itself.
    patternList(*window, 0)->setCurrentIndex(7);
    patternList(*window, 1)->setCurrentIndex(2);
    EXPECT_TRUE(tool.runs().isEmpty());

    // Each Blink probes first, then runs with its drive number and the letter from its own list
    // only: index 7 gives "0 h" and index -1 gives "1 a".
    click(*window, "pushButton_drive0");
    patternList(*window, 1)->setCurrentIndex(-1);
    click(*window, "pushButton_drive1");

    EXPECT_EQ(tool.runs(), (QStringList{"z z", "0 h", "z z", "1 a"}));
    // After a passing probe the log stays empty and all eight controls are enabled again.
    EXPECT_TRUE(logText(*window).isEmpty());
    for (const char* name : DRIVE_CONTROL_NAMES)
        EXPECT_TRUE(widget(*window, name)->isEnabled()) << name;
}

// --- the real tool on a simulated card, from the output folder ---

class PanelOnCard : public testing::Test {
protected:
    // Needs the real slotlamp in the working folder. The members point PLXPCI_SYSFS_ROOT at the
    // simulated tree before the window is built, and the card's switch is added before each test
    // body.
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
        simcard::SwitchSpec card;
        card.ledWord = 0x51040200; // drive 1 code 4, drive 0 code 2
        tree.addSwitch(card);
    }

    simcard::SimTree tree;
    EnvironmentVariable root{"PLXPCI_SYSFS_ROOT", QByteArray::fromStdString(tree.root())};
    FakeSlotFiles files;
    std::unique_ptr<MainWindow> window = makeWindow(files);
    EnabledChanges recorder{*window,
                            std::vector<const char*>(std::begin(DRIVE_CONTROL_NAMES), std::end(DRIVE_CONTROL_NAMES))};
};

TEST_F(PanelOnCard, BlinkSetsTheChosenCodeOnItsOwnDrive)
{
    // Index 3 is "d", code 3, for drive 1; drive 0's list changes too, but its button is not
    // pressed, so drive 0 keeps code 2.
    patternList(*window, 1)->setCurrentIndex(3);
    patternList(*window, 0)->setCurrentIndex(5);
    click(*window, "pushButton_drive1");

    EXPECT_EQ(driveCode(tree.ledWord(0), 1), 3);
    EXPECT_EQ(driveCode(tree.ledWord(0), 0), 2);
    EXPECT_TRUE(logText(*window).isEmpty());
    // Disabled once and enabled again, all eight.
    EXPECT_EQ(recorder.changes().size(), 16u);
    for (const char* name : DRIVE_CONTROL_NAMES)
        EXPECT_TRUE(widget(*window, name)->isEnabled()) << name;
}

TEST_F(PanelOnCard, PowerOnTurnsTheLedsOffAndKeepsTheControlsDisabledForEightSeconds)
{
    // Halfway through the wait the run is over and the controls are still disabled.
    bool checkedMidway = false;
    // The timer fires while the click is still waiting, because the wait processes events; at 4 s
    // drive 0 is already off and every control is disabled.
    QTimer::singleShot(4000, window.get(), [&] {
        checkedMidway = true;
        EXPECT_EQ(driveCode(tree.ledWord(0), 0), 0);
        for (const char* name : DRIVE_CONTROL_NAMES)
            EXPECT_FALSE(widget(*window, name)->isEnabled()) << name;
    });
    click(*window, "pushButton_poweronP0");

    EXPECT_TRUE(checkedMidway);
    EXPECT_EQ(driveCode(tree.ledWord(0), 0), 0);
    EXPECT_EQ(driveCode(tree.ledWord(0), 1), 4);
    ASSERT_EQ(recorder.changes().size(), 16u);
    // Change 7 is the last of the eight disables and change 8 the first enable; the gap covers
    // hide's 100 ms wait plus the 8 s hold.
    const qint64 disabledAt = recorder.changes()[7].atMsec;
    const qint64 enabledAt = recorder.changes()[8].atMsec;
    EXPECT_FALSE(recorder.changes()[7].enabled);
    EXPECT_TRUE(recorder.changes()[8].enabled);
    EXPECT_GE(enabledAt - disabledAt, 100 + 8000);
    EXPECT_TRUE(logText(*window).isEmpty());
    // Power on changes only the LED word and writes no slot file.
    EXPECT_TRUE(files.writes.empty());
}

} // namespace
