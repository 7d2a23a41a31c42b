// The real slotlamp on hostile trees: whatever stands in for a switch's
// registers, a drive's config or a card folder, it ends at once, reaches
// nothing outside the card and says what it says when that file is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "tests/support/hostile_table.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"

namespace {

using simcard::SimTree;
using testing_support::HostileEntry;
using testing_support::HostileKind;
using testing_support::ProgramResult;

constexpr uint32_t START_WORD = 0x51030200;
const char NO_CARD[] = "No ORVANTA_DUO NVMe card exists. ZARN Inc.!";
const char NO_OPEN[] = "\nCould not open ORVANTA_DUO device. ZARN Inc.!";

std::string registers(const SimTree& tree)
{
    return tree.deviceFolder(simcard::switchAddresses(0).upstream) + "/resource0";
}
std::string driveConfig(const SimTree& tree)
{
    return tree.deviceFolder(simcard::switchAddresses(0).drive[0]) + "/config";
}
// The upstream port's own folder, which holds the rest of the switch.
std::string switchFolder(const SimTree& tree)
{
    const simcard::SwitchAddresses a = simcard::switchAddresses(0);
    return tree.root() + "/devices/pci0000:00/" + formatPciAddress(a.rootPort) + "/" + formatPciAddress(a.upstream);
}

struct Target {
    const char* name;
    std::vector<std::string> args;
    std::string (*path)(const SimTree&);
    const char* out; // as with the file missing
    int exitStatus;
};

const Target TARGETS[] = {
    {"IdentifyOnRegisters", {"0", "b"}, registers, NO_OPEN, 1},
    {"ProbeOnRegisters", {"z", "z"}, registers, NO_OPEN, 1},
    {"ReportOnDriveConfig", {"0", "z"}, driveConfig, "03 ff\n", 0},
    {"IdentifyOnSwitchFolder", {"0", "b"}, switchFolder, NO_CARD, 1},
};

void PrintTo(const Target& t, std::ostream* out)
{
    *out << t.name;
}

class SlotlampHostile : public testing::TestWithParam<std::tuple<HostileKind, Target>> {};

TEST_P(SlotlampHostile, EndsReachesNothingOutsideAndFailsAsOnAMissingFile)
{
    const auto& [kind, target] = GetParam();
    SimTree tree;
    simcard::SwitchSpec spec;
    spec.ledWord = START_WORD;
    tree.addSwitch(spec);
    HostileEntry hostile(target.path(tree), kind.kind);
    if (!hostile.unavailable().empty())
        GTEST_SKIP() << hostile.unavailable();

    testing_support::RunOptions options;
    options.limit = std::chrono::seconds(5);
    options.inChild = hostile.inChild();
    const ProgramResult result =
        testing_support::runProgram(SLOTLAMP_PATH, target.args, {{"PLXPCI_SYSFS_ROOT", tree.root()}}, options);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, target.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, target.exitStatus);
    EXPECT_EQ(hostile.outsideChanges(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SlotlampHostile, testing_support::everyHostileKindAgainst(TARGETS),
                         testing_support::HostileCaseName());

} // namespace
