// slotlampd on hostile trees for its start and a pass or two: it keeps
// running, reaches nothing outside the card, and reports what it reports
// when that file is missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <tuple>

#include "tests/service/service_process.h"
#include "tests/support/hostile_table.h"
#include "tests/support/sim_tree.h"

using namespace std::chrono_literals;
using servicetest::ServiceProcess;
using testing_support::HostileEntry;
using testing_support::HostileKind;

namespace {

const std::string RUNNING = "Run ZARNCO_ORVANTA NVMe LED Service... ";
const std::string POLL_OPEN_FAILED = "Service ZARNCO_ORVANTA failed to open device. 1";

std::string registers(const simcard::SimTree& tree)
{
    return tree.deviceFolder(simcard::switchAddresses(0).upstream) + "/resource0";
}
std::string driveConfig(const simcard::SimTree& tree)
{
    return tree.deviceFolder(simcard::switchAddresses(0).drive[0]) + "/config";
}

struct Target {
    const char* name;
    std::string (*path)(const simcard::SimTree&);
    std::vector<std::string> start; // its lines up to the running line
    int passLines;                  // per pass
    std::optional<uint32_t> word;   // the LED data word after the start
};

const Target TARGETS[] = {
    {"Registers",
     registers,
     {"init Service ZARNCO_ORVANTA failed to open device. 2", "Service ZARNCO_ORVANTA failed to open device. 3",
      "Service ZARNCO_ORVANTA failed to open device. 3", "Service ZARNCO_ORVANTA failed to open device. 0", RUNNING},
     2,
     std::nullopt},
    // A failed status read is an empty slot: drive 0 idle, not ready for removal.
    {"DriveConfig", driveConfig, {RUNNING}, 0, 0x51000000},
};

void PrintTo(const Target& t, std::ostream* out)
{
    *out << t.name;
}

class SlotlampdHostile : public testing::TestWithParam<std::tuple<HostileKind, Target>> {};

TEST_P(SlotlampdHostile, KeepsPollingReachesNothingOutsideAndReportsAsOnAMissingFile)
{
    const auto& [kind, target] = GetParam();
    simcard::SimTree tree;
    simcard::SwitchSpec spec;
    // Drive 0 ready for removal: read through the entry, it would start at f.
    spec.drives[0].status = 0x0B;
    tree.addSwitch(spec);
    HostileEntry hostile(target.path(tree), kind.kind);
    if (!hostile.unavailable().empty())
        GTEST_SKIP() << hostile.unavailable();

    ServiceProcess service(SLOTLAMPD, tree.root(), false, hostile.inChild());
    for (const std::string& line : target.start)
        ASSERT_EQ(service.readLine(5s), line);
    for (int pass = 0; pass < 2; ++pass)
        for (int line = 0; line < target.passLines; ++line)
            EXPECT_EQ(service.readLine(2500ms), POLL_OPEN_FAILED);
    if (target.passLines == 0) {
        EXPECT_EQ(service.readLine(1500ms), std::nullopt);
    }
    if (target.word) {
        EXPECT_EQ(tree.ledWord(0), *target.word) << std::hex << tree.ledWord(0);
    }
    const std::optional<int> ended = service.endWith(SIGTERM, 5s);
    EXPECT_TRUE(ended && WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM);
    EXPECT_EQ(hostile.outsideChanges(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SlotlampdHostile, testing_support::everyHostileKindAgainst(TARGETS),
                         testing_support::HostileCaseName());

} // namespace
