// Machines with two PCI domains: configuration reads go to domain 0000, so only a
// card there is found, and a card elsewhere is "not found" by every program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "common/slot_table.h"
#include "tests/service/service_process.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"

using namespace std::chrono_literals;

namespace {

using simcard::SimTree;

const char* const NO_CARD = "No ORVANTA_DUO NVMe card exists. ZARN Inc.!";
const std::string RUNNING = "Run ZARNCO_ORVANTA NVMe LED Service... ";
const std::vector<std::string> SLOTLAMPD_NO_CARD = {
    "init Service ZARNCO_ORVANTA failed to find device.",
    "init Service ZARNCO_ORVANTA failed to open device. 2",
    "Service ZARNCO_ORVANTA failed to detect device.",
    "Service ZARNCO_ORVANTA failed to open device. 0",
    RUNNING,
};

constexpr uint32_t WORD_0 = 0x51000000;  // LED data word of the card in domain 0000
constexpr uint32_t WORD_1 = 0x51040400;  // and of the card in domain 0001

enum class InDomain0 { Nothing, Card, OtherTree };

struct Machine {
    const char* name;  // the test's name
    InDomain0 domain0;
    bool cardInDomain1;  // at the same bus numbers as the tree in domain 0000
    bool found;
};

void PrintTo(const Machine& machine, std::ostream* out)
{
    *out << machine.name;
}

const Machine MACHINES[] = {
    {"OneDomainAsToday", InDomain0::Card, false, true},
    {"CardOnlyInDomain1", InDomain0::Nothing, true, false},
    {"CardInDomain1OverAnotherTreeInDomain0", InDomain0::OtherTree, true, false},
    {"CardsInBothDomainsAtTheSameBusNumbers", InDomain0::Card, true, true},
};

simcard::SwitchSpec cardSpec(uint8_t status0, uint8_t status1, uint32_t word)
{
    simcard::SwitchSpec spec;
    spec.drives[0].status = status0;
    spec.drives[1].status = status1;
    spec.ledWord = word;
    return spec;
}

// Gives the switch's three ports another maker's identifiers: the tree, with
// its bus numbers and drives, stays, but it is no card.
void makeOtherTree(const SimTree& tree)
{
    const simcard::SwitchAddresses a = simcard::switchAddresses(0);
    for (const PciAddress& port : {a.upstream, a.downstream[0], a.downstream[1]}) {
        std::fstream config(tree.deviceFolder(port) + "/config", std::ios::binary | std::ios::in | std::ios::out);
        config.write("\x86\x80\x34\x12", 4);
        ASSERT_TRUE(config);
    }
}

class TwoDomains : public testing::TestWithParam<Machine> {
protected:
    void SetUp() override
    {
        const Machine& m = GetParam();
        // Drives on buses 03 and 04 in either domain; the card in domain 0000 has 08 and 0b.
        if (m.domain0 != InDomain0::Nothing)
            tree.addSwitch(cardSpec(0x08, 0x0B, WORD_0));
        if (m.domain0 == InDomain0::OtherTree)
            makeOtherTree(tree);
        if (m.cardInDomain1) {
            domain1.emplace(tree.root(), 0, 1);
            domain1->addSwitch(cardSpec(0x0B, 0x00, WORD_1));
        }
    }

    testing_support::ProgramResult slotlamp(const std::vector<std::string>& args) const
    {
        return testing_support::runProgram(SLOTLAMP_PATH, args, {{"PLXPCI_SYSFS_ROOT", tree.root()}});
    }

    void expectDomain1Untouched() const
    {
        if (domain1) {
            EXPECT_EQ(domain1->ledWord(0), WORD_1);
            EXPECT_EQ(domain1->triggerWord(0), 0u);
        }
    }

    SimTree tree;
    // Shares the root folder with `tree`.
    std::optional<SimTree> domain1;
};

TEST_P(TwoDomains, ScanEntersOnlyTheCardInDomain0)
{
    const Machine& m = GetParam();
    ::setenv("PLXPCI_SYSFS_ROOT", tree.root().c_str(), 1);
    for (ScanVariant variant : {ScanVariant::Linux, ScanVariant::Keeper}) {
        EXPECT_EQ(scanAllDevice(variant), m.found ? 1 : 0);
        const NVMeManagerTable& table = g_NVMeManagerTABLE;
        EXPECT_EQ(table.slotCount, m.found ? 2 : 0);
        for (uint16_t r = 0; r < table.slotCount; ++r) {
            const NVMeSlotRecord& record = table.slots[r];
            EXPECT_EQ(record.switchKey.domain, 0);
            EXPECT_EQ(record.switchKey.bus, 1);
            EXPECT_EQ(record.driveBus, 3 + r);
            EXPECT_EQ(record.driveStatus, r == 0 ? 0x08 : 0x0B);
        }
    }
    ::unsetenv("PLXPCI_SYSFS_ROOT");
}

TEST_P(TwoDomains, ToolReportsAndWritesOnlyTheCardInDomain0)
{
    const Machine& m = GetParam();
    struct Run {
        std::vector<std::string> args;
        std::string out;  // with the card in domain 0000
        uint32_t word;    // its LED data word afterwards
    };
    const Run runs[] = {
        {{"z", "z"}, "55\n", WORD_0},
        {{"0", "z"}, "03 08\n", WORD_0},
        {{"1", "z"}, "04 0b\n", WORD_0},
        {{"0", "b"}, "", 0x51000100},
    };
    for (const Run& run : runs) {
        const testing_support::ProgramResult result = slotlamp(run.args);
        EXPECT_EQ(result.out, m.found ? run.out : NO_CARD) << run.args[0] << run.args[1];
        EXPECT_EQ(result.exitStatus, m.found ? 0 : 1);
        if (m.domain0 == InDomain0::Card) {
            EXPECT_EQ(tree.ledWord(0), run.word);
        }
        expectDomain1Untouched();
    }
}

TEST_P(TwoDomains, SlotlampdStartsOnlyOnTheCardInDomain0)
{
    const Machine& m = GetParam();
    servicetest::ServiceProcess service(SLOTLAMPD, tree.root());
    std::vector<std::string> lines;
    while (lines.empty() || lines.back() != RUNNING) {
        const std::optional<std::string> line = service.readLine(10s);
        if (!line)
            break;
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, m.found ? std::vector<std::string>{RUNNING} : SLOTLAMPD_NO_CARD);
    // Start patterns: drive 0 active (a), drive 1 ready for removal (f).
    if (m.found) {
        EXPECT_EQ(tree.ledWord(0), 0x51060000u);
    }
    expectDomain1Untouched();
    const std::optional<int> status = service.endWith(SIGTERM, 10s);
    EXPECT_TRUE(status && WIFSIGNALED(*status));
}

INSTANTIATE_TEST_SUITE_P(Machines, TwoDomains, testing::ValuesIn(MACHINES),
                         [](const testing::TestParamInfo<Machine>& info) { return std::string(info.param.name); });

} // namespace
