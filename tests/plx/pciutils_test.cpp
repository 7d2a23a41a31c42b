// The simulated trees must read like the kernel's to the standard tools.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"

namespace {

using testing_support::runProgram;

TEST(PciutilsOnSimulatedTree, LspciShowsTheSwitchAndSetpciReadsTheStatusByte)
{
    simcard::SimTree tree;
    simcard::SwitchSpec spec;
    spec.drives[1].status = 0x0B;
    tree.addSwitch(spec);
    const std::string path = "sysfs.path=" + tree.pciPath();

    const auto lspci = runProgram("/usr/bin/lspci", {"-A", "linux-sysfs", "-O", path, "-tv"});
    ASSERT_EQ(lspci.exitStatus, 0) << lspci.err;
    EXPECT_NE(lspci.out.find("-[0000:00]---01.0-[01-04]----00.0-[02-04]--+-01.0-[03]----00.0"), std::string::npos)
        << lspci.out;
    EXPECT_NE(lspci.out.find("\\-02.0-[04]----00.0"), std::string::npos) << lspci.out;

    const auto ids = runProgram("/usr/bin/lspci", {"-A", "linux-sysfs", "-O", path, "-n"});
    EXPECT_NE(ids.out.find("01:00.0 0604: 10b5:8718"), std::string::npos) << ids.out;
    EXPECT_NE(ids.out.find("02:02.0 0604: 10b5:8718"), std::string::npos) << ids.out;
    EXPECT_NE(ids.out.find("04:00.0 0108: 144d:a808"), std::string::npos) << ids.out;

    for (const auto& [drive, status] : {std::pair{"03:00.0", "08\n"}, std::pair{"04:00.0", "0b\n"}}) {
        const auto setpci = runProgram("/usr/bin/setpci", {"-A", "linux-sysfs", "-O", path, "-s", drive, "44.b"});
        EXPECT_EQ(setpci.exitStatus, 0) << setpci.err;
        EXPECT_EQ(setpci.out, status);
    }
}

} // namespace
