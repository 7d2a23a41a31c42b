// hideAllButton, showAllButton and delay_msec, called as the actions call them.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/panel/panel_fixture.h"

namespace {

// The widgets that stay enabled through every action.
const char* const OTHER_WIDGETS[] = {"centralWidget", "groupBox_drive0", "groupBox_drive1", "label_logo",
                                     "textEdit",      "menuBar",         "statusBar"};

class PanelControls : public testing::Test {
protected:
    // Calls slots by name through the meta-object system; a false return means the call could not
    // be made, and the assertion then stops the test.
    void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot)); }
    void delay(int msec) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "delay_msec", Q_ARG(int, msec))); }
    // The names of the recorded changes in one direction, in the order they happened.
    std::vector<QString> changedNames(bool enabled) const
    {
        std::vector<QString> names;
        for (const auto& c : recorder.changes())
            if (c.enabled == enabled)
                names.push_back(c.name);
        return names;
    }

    FakeSlotFiles files;
    std::unique_ptr<MainWindow> window = makeWindow(files);
    EnabledChanges recorder{*window,
                            std::vector<const char*>(std::begin(DRIVE_CONTROL_NAMES), std::end(DRIVE_CONTROL_NAMES))};
    // The order the controls are expected to change in, which is the order of DRIVE_CONTROL_NAMES.
    const std::vector<QString> controlOrder{std::begin(DRIVE_CONTROL_NAMES), std::end(DRIVE_CONTROL_NAMES)};
};

TEST_F(PanelControls, HideDisablesTheEightControlsAndThenWaits)
{
    window->findChild<QTextEdit*>()->append(QStringLiteral("kept"));
    // One posted event shows whether the call processes events while it waits.
    PostedEvents events;
    events.post();
    invoke("hideAllButton");
    const qint64 returnedAt = recorder.now();

    EXPECT_EQ(changedNames(false), controlOrder);
    EXPECT_TRUE(changedNames(true).empty());
    for (const char* name : DRIVE_CONTROL_NAMES)
        EXPECT_FALSE(widget(*window, name)->isEnabled()) << name;
    for (const char* name : OTHER_WIDGETS)
        EXPECT_TRUE(widget(*window, name)->isEnabled()) << name;
    // No sooner than 100 ms after the last control was disabled, with events processed meanwhile.
    ASSERT_FALSE(recorder.changes().empty());
    EXPECT_GE(returnedAt - recorder.changes().back().atMsec, 100);
    EXPECT_EQ(events.delivered(), 1);
    // Hiding the controls leaves the log as it was.
    EXPECT_EQ(logText(*window), QStringLiteral("kept"));
}

TEST_F(PanelControls, ShowEnablesTheEightWithoutProcessingEvents)
{
    invoke("hideAllButton");
    PostedEvents events;
    events.post();
    // Enables the controls in the same order that hide disables them; the posted event stays
    // undelivered.
    invoke("showAllButton");
    EXPECT_EQ(changedNames(true), controlOrder);
    for (const char* name : DRIVE_CONTROL_NAMES)
        EXPECT_TRUE(widget(*window, name)->isEnabled()) << name;

    // Also when they are enabled already.
    invoke("showAllButton");
    for (const char* name : DRIVE_CONTROL_NAMES)
        EXPECT_TRUE(widget(*window, name)->isEnabled()) << name;
    EXPECT_EQ(events.delivered(), 0);
}

TEST_F(PanelControls, DelayOfZeroOrLessReturnsWithoutProcessingEvents)
{
    // Zero and negative delays return within 50 ms and deliver nothing, so -8000 does not turn
    // into a long wait.
    for (int msec : {0, -1, -8000}) {
        PostedEvents events;
        events.post();
        QElapsedTimer clock;
        clock.start();
        delay(msec);
        EXPECT_LT(clock.elapsed(), 50) << msec;
        EXPECT_EQ(events.delivered(), 0) << msec;
    }
}

TEST_F(PanelControls, DelayWaitsItsTimeWhileProcessingEvents)
{
    // A clock that the time of day does not move.
    EXPECT_TRUE(QElapsedTimer::isMonotonic());
    PostedEvents events;
    events.post();
    QElapsedTimer clock;
    clock.start();
    delay(250);
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, 250);
    // The 1250 ms upper bound leaves room for scheduling but catches a delay that overruns by a
    // second or more.
    EXPECT_LT(took, 250 + 1000);
    EXPECT_EQ(events.delivered(), 1);
    // A delay by itself changes no control's enabled state.
    EXPECT_TRUE(recorder.changes().empty());
}

} // namespace
