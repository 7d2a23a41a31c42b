/*
 * Checks how scanAllDevice fills the global slot table from a fake PLX card. Each added switch is
 * a found device whose bridge registers chain its upstream bus to a port bus and each port to a
 * drive bus, with a drive status byte. A scan gives each switch two records with an LED start
 * state taken from that byte. ScanVariant::Keeper goes on past failed reads but stops at a switch
 * that will not open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/slot_table.h"
#include "common/switch_ids.h"
#include "tests/support/card_layout.h"
#include "tests/support/plx_fake.h"

using plxfake::Call;
using plxfake::FakePlx;
using plxfake::Op;

namespace {

// A fake card, its switches on the buses where the simulated trees put them.
class Scan : public testing::Test {
protected:
    // Clears whatever the previous test left in the shared fake instance.
    void SetUp() override { fake.reset(); }

    // Switch n (counted by switches) sits where simcard::switchAddresses(n) puts it; for the first
    // switch that is upstream bus 1, ports on bus 2 at devices 1 and 2, and drives on buses 3 and
    // 4.
    void addSwitch(uint8_t status0, uint8_t status1)
    {
        const simcard::SwitchAddresses a = simcard::switchAddresses(switches++);
        fake.devices.push_back({0, a.upstream.bus, 0, 0, SWITCH_VENDOR_ID, SWITCH_DEVICE_ID});
        fake.setConfig(a.upstream.bus, 0, 0, BUS_NUMBERS_OFFSET, busNumbers(a.downstream[0].bus));
        for (int d = 0; d < 2; ++d)
            fake.setConfig(a.downstream[d].bus, a.downstream[d].device, 0, BUS_NUMBERS_OFFSET,
                           busNumbers(a.drive[d].bus));
        // The 0xABCD upper half shows that the scan stores only the low byte as driveStatus.
        fake.setConfig(a.drive[0].bus, 0, 0, DRIVE_STATUS_OFFSET, 0xABCD0000u | status0);
        fake.setConfig(a.drive[1].bus, 0, 0, DRIVE_STATUS_OFFSET, 0xABCD0000u | status1);
    }

    // Bridge bus-number word with the secondary bus in bits 8–15 and subordinate 0xFF in bits
    // 16–23; busNumbers(3) is 0x00FF0300.
    static uint32_t busNumbers(int secondary) { return 0x00FF0000u | static_cast<uint32_t>(secondary) << 8; }

    const NVMeSlotRecord& record(int r) const { return g_NVMeManagerTABLE.slots[r]; }

    FakePlx& fake = FakePlx::instance();
    int switches = 0;
};

TEST_F(Scan, NoSwitchLeavesTheWholeTableZero)
{
    // Filling the table with 0x5A first shows that a scan which finds nothing still zeroes every
    // byte.
    std::memset(&g_NVMeManagerTABLE, 0x5A, sizeof g_NVMeManagerTABLE);
    EXPECT_EQ(scanAllDevice(), 0);
    const NVMeManagerTable zero{};
    EXPECT_EQ(std::memcmp(&g_NVMeManagerTABLE, &zero, sizeof zero), 0);
}

TEST_F(Scan, OneSwitchFillsTwoRecords)
{
    addSwitch(DRIVE_STATUS_ACTIVE, 0xFF);
    EXPECT_EQ(scanAllDevice(), 1);
    EXPECT_EQ(g_NVMeManagerTABLE.deviceCount, 1);
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 2);

    const NVMeSlotRecord& r0 = record(0);
    EXPECT_EQ(r0.slotIndex, 0);
    EXPECT_EQ(r0.switchBus, 1);
    EXPECT_EQ(r0.portBus, 2);
    EXPECT_EQ(r0.portDevice, 1);
    EXPECT_EQ(r0.driveBus, 3);
    EXPECT_EQ(r0.driveStatus, 0x08);
    EXPECT_EQ(r0.ledState, 40);

    const NVMeSlotRecord& r1 = record(1);
    EXPECT_EQ(r1.slotIndex, 1);
    EXPECT_EQ(r1.portDevice, 2);
    EXPECT_EQ(r1.driveBus, 4);
    EXPECT_EQ(r1.ledState, 20);
    for (const NVMeSlotRecord* r : {&r0, &r1}) {
        EXPECT_EQ(r->switchDevice, 0);
        EXPECT_EQ(r->switchFunction, 0);
        EXPECT_EQ(r->driveDevice, 0);
        EXPECT_EQ(r->driveFunction, 0);
        EXPECT_EQ(r->switchKey.bus, 1);
        EXPECT_EQ(r->switchKey.vendorId, SWITCH_VENDOR_ID);
        EXPECT_EQ(r->switchKey.deviceId, SWITCH_DEVICE_ID);
    }
    EXPECT_EQ(std::memcmp(&r0.switchKey, &r1.switchKey, sizeof r0.switchKey), 0);
    EXPECT_EQ(record(2).slotIndex, 0); // untouched records stay zero
}

TEST_F(Scan, SearchesForDeviceZeroOfTheSwitchWithAFreshKeyEachTime)
{
    addSwitch(0x08, 0x08);
    (void)scanAllDevice();
    // Each find passes its index and the PCI access mode; the second find, index 1, finds nothing
    // and ends the search.
    const std::vector<Call> finds = fake.callsOf(Op::DeviceFindEx);
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_EQ(finds[0].args, (std::vector<uint32_t>{0, PLX_ACCESS_MODE_PCI}));
    EXPECT_EQ(finds[1].args, (std::vector<uint32_t>{1, PLX_ACCESS_MODE_PCI}));
    // The reads of one switch, in order: its bus numbers, then each port and drive.
    std::vector<std::string> reads;
    for (const Call& c : fake.callsOf(Op::PciRegisterRead))
        reads.push_back(c.text());
    // 0x18 is the bridge bus-number offset and 0x44 the drive status: switch bus 1, then port 2:1
    // and its drive on bus 3, then port 2:2 and its drive on bus 4.
    EXPECT_EQ(reads, (std::vector<std::string>{"PciRegisterRead(0x1,0x0,0x0,0x18)", "PciRegisterRead(0x2,0x1,0x0,0x18)",
                                               "PciRegisterRead(0x3,0x0,0x0,0x44)", "PciRegisterRead(0x2,0x2,0x0,0x18)",
                                               "PciRegisterRead(0x4,0x0,0x0,0x44)"}));
}

TEST_F(Scan, StartCodesFollowTheDriveStatusByte)
{
    // Only 0x0B and 0x08 have their own states, 60 and 40; any other status, including 0x0A and
    // 0xFF, gets 20.
    const std::pair<uint8_t, uint8_t> table[] = {{0x0B, 60}, {0x08, 40}, {0x00, 20}, {0x0A, 20}, {0xFF, 20}};
    for (const auto& [status, state] : table) {
        fake.reset();
        switches = 0;
        addSwitch(status, status);
        (void)scanAllDevice();
        EXPECT_EQ(record(0).driveStatus, status);
        EXPECT_EQ(record(0).ledState, state) << int{status};
        EXPECT_EQ(record(1).ledState, state) << int{status};
    }
}

TEST_F(Scan, PassesOverAFoundDeviceThatIsNotDeviceZero)
{
    addSwitch(0x08, 0x08);
    // Switch IDs at device number 3: the return counts this device (3 for two switches), but
    // slotCount stays at four and no register on bus 0x40 is read.
    fake.devices.push_back({0, 0x40, 3, 0, SWITCH_VENDOR_ID, SWITCH_DEVICE_ID});
    addSwitch(0x0B, 0x08);
    fake.matchDeviceNumber = false; // so the odd device is found between the two
    for (auto variant : {ScanVariant::Linux, ScanVariant::Keeper}) {
        fake.calls.clear();
        EXPECT_EQ(scanAllDevice(variant), 3);
        EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 4);
        // The second switch has upstream bus 5 and takes records 2 and 3; its first drive's 0x0B
        // gives 60.
        EXPECT_EQ(record(2).switchBus, 5);
        EXPECT_EQ(record(2).ledState, 60);
        for (const Call& read : fake.callsOf(Op::PciRegisterRead))
            EXPECT_NE(read.args[0], 0x40u);
    }
}

TEST_F(Scan, FailedSecondDriveReadEndsTheScanAfterThatSwitch)
{
    addSwitch(0x08, 0x08);
    addSwitch(0x08, 0x08);
    // Bus 4 is the first switch's second drive.
    fake.failWhen(Op::PciRegisterRead,
                  [](const Call& c) { return c.args[0] == 4 && c.args[3] == DRIVE_STATUS_OFFSET; });
    // That switch still counts and keeps both records, its status stored as 0xFF with state 20,
    // and no further find is made.
    EXPECT_EQ(scanAllDevice(), 1);
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 2);
    EXPECT_EQ(record(1).driveStatus, 0xFF);
    EXPECT_EQ(record(1).ledState, 20);
    EXPECT_EQ(fake.callsOf(Op::DeviceFindEx).size(), 1u);
}

TEST_F(Scan, OtherFailedReadsDoNotEndTheScan)
{
    addSwitch(0x08, 0x08);
    addSwitch(0x08, 0x08);
    // The first port's bus numbers: its drive is then read on bus 0xFF, which fails too.
    fake.failWhen(Op::PciRegisterRead, [](const Call& c) { return c.args[0] == 2 && c.args[1] == 1; });
    EXPECT_EQ(scanAllDevice(), 2);
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 4);
    EXPECT_EQ(record(0).driveBus, 0xFF);
    EXPECT_EQ(record(0).driveStatus, 0xFF);
    EXPECT_EQ(record(0).ledState, 20);
}

TEST_F(Scan, KeeperIgnoresReadsAndGoesOnWhileTheSwitchOpens)
{
    addSwitch(0x08, 0x08);
    addSwitch(0x08, 0x08);
    addSwitch(0x08, 0x08);
    // Every PCI read fails, yet the keeper variant counts all three switches and opens and closes
    // each one once.
    fake.failWhen(Op::PciRegisterRead);
    EXPECT_EQ(scanAllDevice(ScanVariant::Keeper), 3);
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 6);
    EXPECT_EQ(fake.callsOf(Op::DeviceOpen).size(), 3u);
    EXPECT_EQ(fake.callsOf(Op::DeviceClose).size(), 3u);
    EXPECT_EQ(fake.openHandles, 0);

    fake.calls.clear();
    fake.statusFor = nullptr;
    // Bus 5 is the second switch. After its open fails the scan returns 2, the third switch is not
    // reached, and only the first switch's handle is closed.
    fake.failWhen(Op::DeviceOpen, [](const Call& c) { return c.args[0] == 5; });
    EXPECT_EQ(scanAllDevice(ScanVariant::Keeper), 2);
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, 4); // the switch that failed to open keeps its records
    EXPECT_EQ(fake.callsOf(Op::DeviceClose).size(), 1u);
}

TEST_F(Scan, ThirtyThirdSwitchFindsTheTableFull)
{
    // 32 switches fill the table, so record 63 is the second slot of switch index 31.
    for (int n = 0; n < 33; ++n)
        addSwitch(0x08, 0x0B);
    // The 33rd switch is still found and counted, but none of its registers is read once the table
    // is full.
    EXPECT_EQ(scanAllDevice(), 33);
    EXPECT_EQ(g_NVMeManagerTABLE.slotCount, SLOT_TABLE_CAPACITY);
    EXPECT_EQ(record(63).slotIndex, 63);
    EXPECT_EQ(record(63).switchBus, simcard::switchAddresses(31).upstream.bus);
    for (const Call& read : fake.callsOf(Op::PciRegisterRead))
        EXPECT_NE(read.args[0], simcard::switchAddresses(32).upstream.bus) << "the 33rd switch is not read";
}

} // namespace
