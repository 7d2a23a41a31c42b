// Machines where every program must find the card in domain 0000 and touch
// nothing else. With two PCI domains: configuration reads go to domain 0000, so
// only a card there is found, and a card elsewhere is "not found" by every
// program. A card on buses whose numbers hold letters is found like any other,
// and another device of the switch's maker ahead of the card is passed over.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

constexpr uint32_t WORD_0 = 0x51000000; // LED data word of the card in domain 0000
constexpr uint32_t WORD_1 = 0x51040400; // and of the card in domain 0001

enum class InDomain0 { Nothing, Card, OtherTree };

// Another switch of the card's maker: the vendor identifier of the card's, another device identifier.
constexpr uint16_t OTHER_SWITCH_ID = 0x8725;
const PciAddress AHEAD_OF_THE_CARD = {0, 0x00, 0, 0};

struct Machine {
    const char* name; // the test's name
    InDomain0 domain0;
    bool cardInDomain1; // at the same bus numbers as the tree in domain 0000
    bool found;
    uint8_t firstBus = simcard::FIRST_BUS;
    bool otherSwitchAhead = false; // at AHEAD_OF_THE_CARD, with registers of its own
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
    // Upstream port on bus fb, internal bus fc, drives on fd and fe.
    {"CardOnBusesWithLetters", InDomain0::Card, false, true, 0xFB},
    {"AnotherSwitchOfTheMakerAheadOfTheCard", InDomain0::Card, false, true, simcard::FIRST_BUS, true},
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
    const simcard::SwitchAddresses a = tree.addresses(0);
    for (const PciAddress& port : {a.upstream, a.downstream[0], a.downstream[1]}) {
        std::fstream config(tree.deviceFolder(port) + "/config", std::ios::binary | std::ios::in | std::ios::out);
        config.write("\x86\x80\x34\x12", 4);
        ASSERT_TRUE(config);
    }
}

class FindsTheCard : public testing::TestWithParam<Machine> {
protected:
    void SetUp() override
    {
        const Machine& m = GetParam();
        // The same buses in either domain; the card in domain 0000 has drives 08 and 0b.
        if (m.domain0 != InDomain0::Nothing)
            tree.addSwitch(cardSpec(0x08, 0x0B, WORD_0));
        if (m.domain0 == InDomain0::OtherTree)
            makeOtherTree(tree);
        if (m.cardInDomain1) {
            domain1.emplace(tree.root(), 0, 1, m.firstBus);
            domain1->addSwitch(cardSpec(0x0B, 0x00, WORD_1));
        }
        if (m.otherSwitchAhead) {
            tree.addDevice(AHEAD_OF_THE_CARD, 0x10B5, OTHER_SWITCH_ID, 0x060400, simcard::RESOURCE0_BYTES);
            otherBefore = otherSwitchFiles();
        }
    }

    // The other switch's config and registers.
    std::vector<std::string> otherSwitchFiles() const
    {
        std::vector<std::string> files;
        for (const char* name : {"/config", "/resource0"}) {
            std::ifstream in(tree.deviceFolder(AHEAD_OF_THE_CARD) + name, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return files;
    }

    // The drive report the tool must print for the card's drive: its bus and status, in lower case.
    std::string report(int drive, uint8_t status) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02x %02x\n", tree.addresses(0).drive[drive].bus, status);
        return text;
    }

    testing_support::ProgramResult slotlamp(const std::vector<std::string>& args) const
    {
        return testing_support::runProgram(SLOTLAMP_PATH, args, {{"PLXPCI_SYSFS_ROOT", tree.root()}});
    }

    void expectOthersUntouched() const
    {
        if (domain1) {
            EXPECT_EQ(domain1->ledWord(0), WORD_1);
            EXPECT_EQ(domain1->triggerWord(0), 0u);
        }
        if (GetParam().otherSwitchAhead) {
            EXPECT_TRUE(otherSwitchFiles() == otherBefore) << "the other switch's config or registers changed";
        }
    }

    SimTree tree{GetParam().firstBus};
    std::vector<std::string> otherBefore;
    // Shares the root folder with `tree`.
    std::optional<SimTree> domain1;
};

TEST_P(FindsTheCard, ScanEntersOnlyTheCardInDomain0)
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
            EXPECT_EQ(record.switchKey.bus, tree.addresses(0).upstream.bus);
            EXPECT_EQ(record.switchKey.deviceId, 0x8718);
            EXPECT_EQ(record.driveBus, tree.addresses(0).drive[r].bus);
            EXPECT_EQ(record.driveStatus, r == 0 ? 0x08 : 0x0B);
        }
    }
    ::unsetenv("PLXPCI_SYSFS_ROOT");
}

TEST_P(FindsTheCard, ToolReportsAndWritesOnlyTheCardInDomain0)
{
    const Machine& m = GetParam();
    struct Run {
        std::vector<std::string> args;
        std::string out; // with the card in domain 0000
        uint32_t word;   // its LED data word afterwards
    };
    const Run runs[] = {
        {{"z", "z"}, "55\n", WORD_0},
        {{"0", "z"}, report(0, 0x08), WORD_0},
        {{"1", "z"}, report(1, 0x0B), WORD_0},
        {{"0", "b"}, "", 0x51000100},
    };
    for (const Run& run : runs) {
        const testing_support::ProgramResult result = slotlamp(run.args);
        EXPECT_EQ(result.out, m.found ? run.out : NO_CARD) << run.args[0] << run.args[1];
        EXPECT_EQ(result.exitStatus, m.found ? 0 : 1);
        if (m.domain0 == InDomain0::Card) {
            EXPECT_EQ(tree.ledWord(0), run.word);
        }
        expectOthersUntouched();
    }
}

TEST_P(FindsTheCard, SlotlampdStartsOnlyOnTheCardInDomain0)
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
    expectOthersUntouched();
    const std::optional<int> status = service.endWith(SIGTERM, 10s);
    EXPECT_TRUE(status && WIFSIGNALED(*status));
}

INSTANTIATE_TEST_SUITE_P(Machines, FindsTheCard, testing::ValuesIn(MACHINES),
                         [](const testing::TestParamInfo<Machine>& info) { return std::string(info.param.name); });

} // namespace
