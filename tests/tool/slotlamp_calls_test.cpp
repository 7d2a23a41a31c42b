// The tool's calls to the device layer, in order, and its failure paths.
#include <gtest/gtest.h>

#include "common/led_word.h"
#include "tests/support/card_layout.h"
#include "tests/support/plx_fake.h"
#include "tool/slotlamp.h"
#include "tool/usage.h"

namespace {

using plxfake::Call;
using plxfake::FakePlx;
using plxfake::Op;

// A bridge's bus numbers dword: subordinate, secondary and primary bus from the top byte down.
uint32_t busNumbers(uint8_t primary, uint8_t secondary, uint8_t subordinate)
{
    // Packs the three bytes into one dword with the primary bus lowest: busNumbers(3, 4, 5) gives
    // 0x050403.
    return uint32_t{subordinate} << 16 | uint32_t{secondary} << 8 | primary;
}

class SlotlampCalls : public testing::Test {
protected:
    // The fake is one shared instance, so its devices, registers, failure rules and recorded calls
    // are rebuilt here before each test and before each case of the looping tests.
    void SetUp() override
    {
        // One switch where the simulated trees put the first: drive 0 on bus 03, drive 1 on 04.
        fake.reset();
        const simcard::SwitchAddresses a = simcard::switchAddresses(0);
        fake.devices.push_back({0, a.upstream.bus, 0, 0, 0x10B5, 0x8718});
        // The upstream bridge spans from the first downstream port's bus to drive 1's bus, so a
        // scan following bus ranges reaches both drives through it.
        fake.setConfig(a.upstream.bus, 0, 0, 0x18, busNumbers(a.upstream.bus, a.downstream[0].bus, a.drive[1].bus));
        for (int d = 0; d < 2; ++d) {
            const PciAddress& port = a.downstream[d];
            fake.setConfig(port.bus, port.device, 0, 0x18, busNumbers(port.bus, a.drive[d].bus, a.drive[d].bus));
        }
        // The drives' status bytes at 0x44 differ, so a report shows which drive was read: drive
        // 0's gives 0b, as the report test expects.
        fake.setConfig(a.drive[0].bus, 0, 0, 0x44, 0x0B);
        fake.setConfig(a.drive[1].bus, 0, 0, 0x44, 0x08);
        fake.setRegister(a.upstream.bus, LED_DATA_REGISTER, 0x51000000);
    }

    int run(std::vector<const char*> args)
    {
        args.insert(args.begin(), "slotlamp");
        // Output is collected in out and each requested sleep is recorded instead of taken, so no
        // test waits.
        const ToolIo io{[&](const std::string& text) { out += text; }, [&](unsigned us) { sleeps.push_back(us); }};
        return runSlotlamp(static_cast<int>(args.size()), args.data(), io);
    }

    std::vector<std::string> callNames() const
    {
        std::vector<std::string> names;
        for (const Call& c : fake.calls)
            names.push_back(plxfake::opName(c.op));
        return names;
    }

    FakePlx& fake = FakePlx::instance();
    std::string out;
    std::vector<unsigned> sleeps;
};

TEST_F(SlotlampCalls, ARunSearchesOpensReadsScansActsAndCloses)
{
    EXPECT_EQ(run({"0", "b"}), 0);
    const std::vector<std::string> names = callNames();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "DeviceFind");
    EXPECT_EQ(fake.calls[0].args, std::vector<uint32_t>{0});
    EXPECT_EQ(names[1], "DeviceOpen");
    EXPECT_EQ(fake.calls[2].text(), "MappedRegisterRead(0x1,0x2b8)");
    EXPECT_EQ(names[3], "DeviceFindEx");
    // Counted from the end because the number of DeviceFindEx calls in the scan is not fixed here.
    // From 0x51000000, pattern b for drive 0 puts 01 into bits 8 to 15, giving 0x51000100, and the
    // trigger write follows it.
    EXPECT_EQ(fake.calls[names.size() - 3].text(), "MappedRegisterWrite(0x1,0x2b8,0x51000100)");
    EXPECT_EQ(fake.calls[names.size() - 2].text(), "MappedRegisterWrite(0x1,0x2c0,0x86033)");
    EXPECT_EQ(names.back(), "DeviceClose");
    EXPECT_EQ(fake.openHandles, 0);
}

TEST_F(SlotlampCalls, ReportsComeFromTheScan)
{
    EXPECT_EQ(run({"0", "z"}), 0);
    // Bus 03 and status 0b are both drive 0's, as set up in SetUp.
    EXPECT_EQ(out, "03 0b\n");
}

TEST_F(SlotlampCalls, ScanThatEntersNoSwitchReportsZeros)
{
    // The first device with the switch's identifiers is not device 0, so the scan passes it over.
    fake.devices = {{0, 1, 3, 0, 0x10B5, 0x8718}};
    EXPECT_EQ(run({"1", "z"}), 0);
    EXPECT_EQ(out, "00 00\n");
}

TEST_F(SlotlampCalls, FailuresAfterTheOpenStillClose)
{
    struct Case {
        const char* name;
        Op op;
        std::function<bool(const Call&)> when;
        std::vector<const char*> args;
    };
    const Case cases[] = {
        {"register read", Op::MappedRegisterRead, nullptr, {"z", "z"}},
        {"data write",
         Op::MappedRegisterWrite,
         [](const Call& c) { return c.args[1] == LED_DATA_REGISTER; },
         {"0", "a"}},
        {"trigger write",
         Op::MappedRegisterWrite,
         [](const Call& c) { return c.args[1] == LED_TRIGGER_REGISTER; },
         {"1", "h"}},
    };
    for (const Case& c : cases) {
        SetUp();
        out.clear();
        sleeps.clear();
        // The read case passes no condition; the write cases pick the data or the trigger register
        // by the call's second argument. Drive 1 with pattern h must fail at the trigger write
        // before any of its sleeps.
        fake.failWhen(c.op, c.when);
        EXPECT_EQ(run(c.args), 1) << c.name;
        // Any failure after the open prints the usage text and exits with 1, yet the device is
        // still closed last.
        EXPECT_EQ(out, usageText()) << c.name;
        EXPECT_TRUE(sleeps.empty()) << c.name;
        EXPECT_EQ(callNames().back(), "DeviceClose") << c.name;
        EXPECT_EQ(fake.openHandles, 0) << c.name;
    }
}

TEST_F(SlotlampCalls, FailedSearchOrOpenTouchesNothingElse)
{
    fake.failWhen(Op::DeviceFind);
    EXPECT_EQ(run({"0", "a"}), 1);
    EXPECT_EQ(out, "No ORVANTA_DUO NVMe card exists. ZARN Inc.!");
    EXPECT_EQ(callNames(), std::vector<std::string>{"DeviceFind"});

    SetUp();
    out.clear();
    fake.failWhen(Op::DeviceOpen);
    EXPECT_EQ(run({"0", "a"}), 1);
    EXPECT_EQ(out, "\nCould not open ORVANTA_DUO device. ZARN Inc.!");
    // A failed open ends without DeviceClose, since no handle was opened.
    EXPECT_EQ(callNames(), (std::vector<std::string>{"DeviceFind", "DeviceOpen"}));
}

} // namespace
