// The simulated trees must read like the kernel's to the standard tools.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"

namespace {

using testing_support::runProgram;

// lspci and setpci run through their linux-sysfs access method, with sysfs.path pointed at the
// simulated tree, so everything they print comes from the files the tree writes.
TEST(PciutilsOnSimulatedTree, LspciShowsTheSwitchAndSetpciReadsTheStatusByte)
{
    simcard::SimTree tree;
    simcard::SwitchSpec spec;
    // Drive 1 gets status 0x0B and drive 0 keeps the default, which setpci reads back as 08, so
    // the two reads below show that each drive is read from its own config file.
    spec.drives[1].status = 0x0B;
    tree.addSwitch(spec);
    const std::string path = "sysfs.path=" + tree.pciPath();

    // In the -tv tree, root port 01.0 leads to buses 01-04, the upstream port 00.0 leads to 02-04,
    // and downstream ports 01.0 and 02.0 each lead to one bus (03 and 04) holding one drive.
    const auto lspci = runProgram("/usr/bin/lspci", {"-A", "linux-sysfs", "-O", path, "-tv"});
    ASSERT_EQ(lspci.exitStatus, 0) << lspci.err;
    EXPECT_NE(lspci.out.find("-[0000:00]---01.0-[01-04]----00.0-[02-04]--+-01.0-[03]----00.0"), std::string::npos)
        << lspci.out;
    EXPECT_NE(lspci.out.find("\\-02.0-[04]----00.0"), std::string::npos) << lspci.out;

    const auto ids = runProgram("/usr/bin/lspci", {"-A", "linux-sysfs", "-O", path, "-n"});
    EXPECT_NE(ids.out.find("01:00.0 0604: 10b5:8718"), std::string::npos) << ids.out;
    EXPECT_NE(ids.out.find("02:02.0 0604: 10b5:8718"), std::string::npos) << ids.out;
    EXPECT_NE(ids.out.find("04:00.0 0108: 144d:a808"), std::string::npos) << ids.out;

    // 44.b reads one byte at offset 0x44, which setpci prints as two lower-case hex digits and a
    // newline; 03:00.0 is drive 0 and 04:00.0 is drive 1.
    for (const auto& [drive, status] : {std::pair{"03:00.0", "08\n"}, std::pair{"04:00.0", "0b\n"}}) {
        const auto setpci = runProgram("/usr/bin/setpci", {"-A", "linux-sysfs", "-O", path, "-s", drive, "44.b"});
        EXPECT_EQ(setpci.exitStatus, 0) << setpci.err;
        EXPECT_EQ(setpci.out, status);
    }
}

// lspci matches the slots' address files to the devices on their buses, as it
// does under the kernel's /sys; each drive's port shows the same slot number.
TEST(PciutilsOnSimulatedTree, LspciFindsEachDrivesHotPlugSlot)
{
    simcard::SimTree tree;
    tree.addSwitch();
    simcard::SwitchSpec oneDrive;
    // The second switch keeps the port and slot for drive 1 but has no drive behind it, so that
    // slot's presence detect reads off.
    oneDrive.drives[1].present = false;
    tree.addSwitch(oneDrive);
    const std::string path = "sysfs.path=" + tree.pciPath();

    struct Slot {
        int sw, drive;
        const char *name, *driveAddress, *portAddress, *presence;
    };
    // Slot names count up two per switch, from 100 to 103. The second switch's buses start at 05,
    // which puts its ports at 06:01.0 and 06:02.0 and its only drive at 07:00.0.
    for (const Slot& s :
         {Slot{0, 0, "100", "03:00.0", "02:01.0", "PresDet+"}, Slot{0, 1, "101", "04:00.0", "02:02.0", "PresDet+"},
          Slot{1, 0, "102", "07:00.0", "06:01.0", "PresDet+"}, Slot{1, 1, "103", nullptr, "06:02.0", "PresDet-"}}) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(simcard::slotName(s.sw, s.drive), s.name);
        // Every slot reads as powered, the empty one included.
        EXPECT_EQ(tree.slotPower(s.sw, s.drive), "1\n");
        // The empty slot has no drive to list, so only its port is checked.
        if (s.driveAddress) {
            const auto drive =
                runProgram("/usr/bin/lspci", {"-A", "linux-sysfs", "-O", path, "-v", "-s", s.driveAddress});
            EXPECT_NE(drive.out.find(std::string("Physical Slot: ") + s.name + "\n"), std::string::npos) << drive.out;
        }
        const auto port = runProgram("/usr/bin/lspci", {"-A", "linux-sysfs", "-O", path, "-vv", "-s", s.portAddress});
        EXPECT_NE(port.out.find("HotPlug+"), std::string::npos) << port.out;
        EXPECT_NE(port.out.find(std::string("Slot #") + s.name + ","), std::string::npos) << port.out;
        // PresDet is + for the three slots that hold a drive and - for the one that doesn't.
        EXPECT_NE(port.out.find(std::string("Status: AttnBtn- PowerFlt- MRL- CmdCplt- ") + s.presence),
                  std::string::npos)
            << port.out;
    }
}

} // namespace
