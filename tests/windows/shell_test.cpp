// slotkeeper's service shell and start-up, run under Wine against fakes of the
// Windows calls and of the device layer.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/led_word.h"
#include "common/slot_state.h"
#include "common/slot_table.h"
#include "common/switch_ids.h"
#include "service/led_service.h"
#include "service/windows/service_shell.h"
#include "service/windows/start_up.h"
#include "tests/support/card_layout.h"
#include "tests/support/plx_fake.h"
#include "tests/windows/fake_win_calls.h"

using fakewin::FakeWindows;
using plxfake::Call;
using plxfake::FakePlx;
using plxfake::Op;
using namespace std::chrono_literals;
using Texts = std::vector<std::wstring>;

namespace {

const std::wstring FIND_FAILED = L"Service ZARNCO_ORVANTA failed to find device.";
const std::wstring OPEN_FAILED = L"Service ZARNCO_ORVANTA failed to open device.";
const std::wstring READ_FAILED = L"Service ZARNCO_ORVANTA failed to read register.";
const std::wstring DETECT_FAILED = L"Service ZARNCO_ORVANTA failed to detect device.";
const std::wstring WORKER_READ_FAILED = L"Service ZARNCO_ORVANTA failed to read device registers.";
const std::wstring SET_STATUS_FAILED = L"Service ZARNCO_ORVANTA SetServiceStatus returned error.";

constexpr uint32_t LINK_UP = 0x00430000;
constexpr uint32_t LINK_DOWN = 0x00000040;

// A report by its number in the sequence, with the four fields it sets as plain numbers.
struct Report {
    int number;
    DWORD currentState;
    DWORD controlsAccepted;
    DWORD win32ExitCode;
    DWORD checkPoint;
};
constexpr Report START_PENDING{1, 2, 0, 0, 0};
constexpr Report RUNNING{3, 4, 1, 0, 0};
constexpr Report STOP_PENDING{4, 3, 0, 0, 4};
constexpr Report STOPPED{5, 1, 0, 0, 3};

void expectReports(const std::vector<SERVICE_STATUS>& given, const std::vector<Report>& expected)
{
    ASSERT_EQ(given.size(), expected.size());
    for (size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(expected[i].number));
        EXPECT_EQ(given[i].dwServiceType, 0x10u);
        EXPECT_EQ(given[i].dwCurrentState, expected[i].currentState);
        EXPECT_EQ(given[i].dwControlsAccepted, expected[i].controlsAccepted);
        EXPECT_EQ(given[i].dwWin32ExitCode, expected[i].win32ExitCode);
        EXPECT_EQ(given[i].dwServiceSpecificExitCode, 0u);
        EXPECT_EQ(given[i].dwCheckPoint, expected[i].checkPoint);
        EXPECT_EQ(given[i].dwWaitHint, 0u);
    }
}

// The card's switches start at bus 10, so that a drive's bus in a debug line
// ("  12  00  00 08") stands apart from its device and function numbers.
constexpr uint8_t FIRST_BUS = 0x10;

// The n-th switch, on the buses where the simulated trees put it from FIRST_BUS on:
// upstream port 10, internal bus 11, drives on 12 and 13 for the first.
void addSwitch(int n, const uint8_t (&driveStatus)[2], const uint32_t (&portStatus)[2], uint32_t ledWord)
{
    FakePlx& plx = FakePlx::instance();
    const simcard::SwitchAddresses a = simcard::switchAddresses(n, 0, FIRST_BUS);
    plx.devices.push_back({0, a.upstream.bus, 0, 0, SWITCH_VENDOR_ID, SWITCH_DEVICE_ID});
    plx.setConfig(a.upstream.bus, 0, 0, BUS_NUMBERS_OFFSET, uint32_t{a.downstream[0].bus} << 8);
    for (int d = 0; d < 2; ++d) {
        const PciAddress& port = a.downstream[d];
        plx.setConfig(port.bus, port.device, 0, BUS_NUMBERS_OFFSET, uint32_t{a.drive[d].bus} << 8);
        plx.setConfig(port.bus, port.device, 0, PORT_STATUS_OFFSET, portStatus[d]);
        plx.setConfig(a.drive[d].bus, 0, 0, DRIVE_STATUS_OFFSET, driveStatus[d]);
    }
    plx.setRegister(a.upstream.bus, LED_DATA_REGISTER, ledWord);
}

// No switch at all: nothing to find and, as with the real layer, nothing to open.
void noSwitch()
{
    FakePlx::instance().failWhen(Op::DeviceOpen);
}

// Fails only the n-th call of `op`, counted from 1.
void failNth(Op op, int n)
{
    auto seen = std::make_shared<int>(0);
    FakePlx::instance().failWhen(op, [seen, n](const Call&) { return ++*seen == n; });
}

class KeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win.reset();
        plx.reset();
        std::memset(&g_NVMeManagerTABLE, 0, sizeof g_NVMeManagerTABLE);
        g_StatusHandle = nullptr;
        g_ServiceStatus = {};
        g_StopEvent = nullptr;
    }
    void TearDown() override
    {
        if (g_StopEvent)
            (void)::CloseHandle(g_StopEvent);
    }

    FakeWindows& win = FakeWindows::instance();
    FakePlx& plx = FakePlx::instance();
};

// ---- Status reports and the stop control ----

TEST_F(KeeperTest, StartAndStopGiveReportsOneThreeFourFive)
{
    noSwitch();
    std::thread service([] { ServiceMain(0, nullptr); });
    ASSERT_TRUE(win.waitForReports(2, 10s));
    EXPECT_EQ(win.registeredName, L"ZARNCO_ORVANTA");
    EXPECT_EQ(win.registeredHandler, &ServiceCtrlHandler);
    ASSERT_EQ(win.eventRequests.size(), 1u);
    EXPECT_EQ(win.eventRequests[0].security, nullptr);
    EXPECT_TRUE(win.eventRequests[0].manualReset);
    EXPECT_FALSE(win.eventRequests[0].initialState);
    EXPECT_EQ(win.eventRequests[0].name, nullptr);

    // Other controls are ignored while running.
    for (DWORD control : {DWORD{SERVICE_CONTROL_INTERROGATE}, DWORD{SERVICE_CONTROL_PAUSE},
                          DWORD{SERVICE_CONTROL_SHUTDOWN}, DWORD{0x80}})
        ServiceCtrlHandler(control);
    EXPECT_EQ(win.reports().size(), 2u);

    ServiceCtrlHandler(SERVICE_CONTROL_STOP);
    // Report 4 is given by the handler itself, before the worker can end.
    ASSERT_GE(win.reports().size(), 3u);
    EXPECT_EQ(win.reports()[2].dwCurrentState, DWORD{SERVICE_STOP_PENDING});
    // A second request is not acted on.
    ServiceCtrlHandler(SERVICE_CONTROL_STOP);
    service.join();

    expectReports(win.reports(), {START_PENDING, RUNNING, STOP_PENDING, STOPPED});
    for (SERVICE_STATUS_HANDLE handle : win.reportHandles())
        EXPECT_EQ(handle, FakeWindows::statusHandle());
    // With no switch the worker only tells its probe's two failures.
    EXPECT_EQ(win.debugTexts(), (Texts{DETECT_FAILED, OPEN_FAILED}));
}

TEST_F(KeeperTest, StopEventThatCannotBeCreatedGivesReportTwoAndNoWorker)
{
    win.eventCreationError = ERROR_NOT_ENOUGH_MEMORY;
    ServiceMain(0, nullptr);
    expectReports(win.reports(), {START_PENDING, {2, 1, 0, ERROR_NOT_ENOUGH_MEMORY, 1}});
    EXPECT_TRUE(win.debugTexts().empty());
    EXPECT_TRUE(win.sleeps().empty());
}

TEST_F(KeeperTest, FailedRegistrationEndsWithoutReportOrEvent)
{
    win.failRegistration = true;
    ServiceMain(0, nullptr);
    EXPECT_TRUE(win.reports().empty());
    EXPECT_TRUE(win.eventRequests.empty());
    EXPECT_TRUE(win.debugTexts().empty());
}

TEST_F(KeeperTest, FailedReportsAreToldAndTheSequenceGoesOn)
{
    win.failReports = true;
    std::thread service([] { ServiceMain(0, nullptr); });
    ASSERT_TRUE(win.waitForReports(2, 10s));
    ServiceCtrlHandler(SERVICE_CONTROL_STOP);
    service.join();

    expectReports(win.reports(), {START_PENDING, RUNNING, STOP_PENDING, STOPPED});
    int told = 0;
    for (const std::wstring& text : win.debugTexts())
        told += text == SET_STATUS_FAILED;
    EXPECT_EQ(told, 4);
}

TEST_F(KeeperTest, HandlerActsOnStopOnlyWhileRunning)
{
    struct Case {
        DWORD state;
        DWORD control;
        bool acts;
    };
    const Case cases[] = {
        {SERVICE_RUNNING, SERVICE_CONTROL_STOP, true},       {SERVICE_RUNNING, SERVICE_CONTROL_INTERROGATE, false},
        {SERVICE_RUNNING, SERVICE_CONTROL_CONTINUE, false},  {SERVICE_START_PENDING, SERVICE_CONTROL_STOP, false},
        {SERVICE_STOP_PENDING, SERVICE_CONTROL_STOP, false}, {SERVICE_STOPPED, SERVICE_CONTROL_STOP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + ", control " + std::to_string(c.control));
        win.reset();
        g_ServiceStatus = {SERVICE_WIN32_OWN_PROCESS, c.state, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
        g_StatusHandle = FakeWindows::statusHandle();
        g_StopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(g_StopEvent, nullptr);

        ServiceCtrlHandler(c.control);

        EXPECT_EQ(::WaitForSingleObject(g_StopEvent, 0) == WAIT_OBJECT_0, c.acts);
        if (c.acts)
            expectReports(win.reports(), {STOP_PENDING});
        else
            EXPECT_TRUE(win.reports().empty());
        (void)::CloseHandle(g_StopEvent);
        g_StopEvent = nullptr;
    }
}

// ---- The worker ----

TEST_F(KeeperTest, WorkerFinishesThePassOfTheSleepDuringWhichStopCame)
{
    addSwitch(0, {0x08, 0x08}, {LINK_UP, LINK_UP}, 0);
    (void)scanAllDevice(ScanVariant::Keeper);
    plx.calls.clear();
    g_StopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int sleeps = 0;
    win.onSleep = [&sleeps](DWORD) {
        if (++sleeps == 2)
            (void)::SetEvent(g_StopEvent);
    };

    EXPECT_EQ(ServiceWorkerThread(nullptr), 0u);

    EXPECT_EQ(win.sleeps(), (std::vector<DWORD>{1000, 1000}));
    // The probe's open, then two passes over both slots.
    EXPECT_EQ(plx.callsOf(Op::DeviceOpen).size(), 5u);
    EXPECT_EQ(plx.openHandles, 0);
    EXPECT_TRUE(win.debugTexts().empty());
}

TEST_F(KeeperTest, ProbesTellTheirOwnTexts)
{
    struct Case {
        const char* name;
        Op failing;
        Texts startTexts;
        Texts workerTexts;
    };
    const Case cases[] = {
        {"search", Op::DeviceFind, {FIND_FAILED}, {DETECT_FAILED}},
        {"open", Op::DeviceOpen, {OPEN_FAILED}, {OPEN_FAILED}},
        {"read", Op::MappedRegisterRead, {READ_FAILED}, {WORKER_READ_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        addSwitch(0, {0x00, 0x00}, {LINK_DOWN, LINK_DOWN}, 0);
        failNth(c.failing, 1);
        startSlotkeeper();
        const Texts texts = win.debugTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(Texts(texts.begin(), texts.begin() + 1), c.startTexts);

        win.reset();
        plx.statusFor = nullptr;
        failNth(c.failing, 1);
        g_StopEvent = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
        EXPECT_EQ(ServiceWorkerThread(nullptr), 0u);
        EXPECT_EQ(win.debugTexts(), c.workerTexts);
        // Stopped before its first test of the event: no sleep, no pass.
        EXPECT_TRUE(win.sleeps().empty());
        (void)::CloseHandle(g_StopEvent);
        g_StopEvent = nullptr;
    }
}

// ---- Start-up ----

TEST_F(KeeperTest, StartUpLightsALinkedPortThenSetsTheStartPatternFromTheSameWord)
{
    // Drive 0 ready for removal behind a port with a link, drive 1 active
    // behind one without; the word starts with a stray tag and low byte.
    addSwitch(0, {0x0B, 0x08}, {LINK_UP, LINK_DOWN}, 0xAB0402FF);

    startSlotkeeper();

    EXPECT_EQ(plx.writesTo(LED_DATA_REGISTER), (std::vector<uint32_t>{0x51040000, 0x51040600, 0x51000600}));
    EXPECT_EQ(plx.writesTo(LED_TRIGGER_REGISTER), (std::vector<uint32_t>(3, LED_TRIGGER_VALUE)));
    EXPECT_EQ(win.debugTexts(), (Texts{L"  12  00  00 0b", L"  13  00  00 08"}));
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, STATE_REMOVABLE);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[1].ledState, STATE_ACTIVE);
    EXPECT_EQ(plx.openHandles, 0);
}

TEST_F(KeeperTest, StartUpCoversEverySlotOfEverySwitch)
{
    addSwitch(0, {0x08, 0x00}, {LINK_DOWN, LINK_DOWN}, 0);
    addSwitch(1, {0x0B, 0x08}, {LINK_DOWN, LINK_DOWN}, 0);

    startSlotkeeper();

    ASSERT_EQ(g_NVMeManagerTABLE.slotCount, 4);
    EXPECT_EQ(win.debugTexts(),
              (Texts{L"  12  00  00 08", L"  13  00  00 00", L"  16  00  00 0b", L"  17  00  00 08"}));
    EXPECT_EQ(plx.registerValue(0x10, LED_DATA_REGISTER), 0x51000000u);
    EXPECT_EQ(plx.registerValue(0x14, LED_DATA_REGISTER), 0x51000600u);
}

TEST_F(KeeperTest, StartUpKeepsItsOwnReadAsTheStoredStatus)
{
    // The scan reads no drive, the pass's own read none, the start pattern's read an active drive.
    addSwitch(0, {0x00, 0x00}, {LINK_DOWN, LINK_DOWN}, 0);
    plx.queueConfig(0x12, 0, 0, DRIVE_STATUS_OFFSET, {0x00, 0x00, 0x08});

    startSlotkeeper();

    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, STATE_ACTIVE);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].driveStatus, 0x00);
    EXPECT_EQ(win.debugTexts().at(0), L"  12  00  00 08");
}

TEST_F(KeeperTest, StartUpSkipsASlotWhoseSwitchDoesNotOpen)
{
    // Scan and pass read different values, so a stored pass read would show.
    addSwitch(0, {0x00, 0x08}, {LINK_UP, LINK_DOWN}, 0);
    plx.queueConfig(0x12, 0, 0, DRIVE_STATUS_OFFSET, {0x0B, 0x08});
    // The probe's and the scan's opens succeed; the pass's first fails.
    failNth(Op::DeviceOpen, 3);

    startSlotkeeper();

    EXPECT_EQ(win.debugTexts(), (Texts{OPEN_FAILED, L"  13  00  00 08"}));
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].ledState, STATE_REMOVABLE);
    EXPECT_EQ(g_NVMeManagerTABLE.slots[0].driveStatus, 0x0B);
    EXPECT_EQ(plx.writesTo(LED_DATA_REGISTER), (std::vector<uint32_t>{0x51000000}));
}

TEST_F(KeeperTest, StartUpWithoutSwitchTellsSearchAndOpenFailures)
{
    noSwitch();
    startSlotkeeper();
    EXPECT_EQ(win.debugTexts(), (Texts{FIND_FAILED, OPEN_FAILED}));
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 0);
    EXPECT_TRUE(plx.writesTo(LED_DATA_REGISTER).empty());
}

} // namespace
