// slotlampd itself, run on simulated trees in real time: few and short.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "tests/service/service_process.h"
#include "tests/support/sim_tree.h"

using namespace std::chrono_literals;
using servicetest::ServiceProcess;

namespace {

const std::string RUNNING = "Run ZARNCO_ORVANTA NVMe LED Service... ";
const std::string POLL_OPEN_FAILED = "Service ZARNCO_ORVANTA failed to open device. 1";

using Clock = std::chrono::steady_clock;

bool endedBy(const std::optional<int>& status, int signal)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

// Waits, looking every few milliseconds, until `done` holds or `timeout` has passed.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SlotlampdOnATree, NoSwitchPrintsFiveLinesAndKeepsRunning)
{
    simcard::SimTree tree;
    // Started with both ending signals ignored, it is still ended by them.
    ServiceProcess service(SLOTLAMPD, tree.root(), true);
    const std::vector<std::string> expected = {
        "init Service ZARNCO_ORVANTA failed to find device.",
        "init Service ZARNCO_ORVANTA failed to open device. 2",
        "Service ZARNCO_ORVANTA failed to detect device.",
        "Service ZARNCO_ORVANTA failed to open device. 0",
        RUNNING,
    };
    for (const std::string& line : expected)
        EXPECT_EQ(service.readLine(10s), line);
    // At least one pass goes by in silence.
    EXPECT_EQ(service.readLine(1500ms), std::nullopt);
    EXPECT_TRUE(service.running());
    EXPECT_TRUE(endedBy(service.endWith(SIGINT, 10s), SIGINT));
}

// The drive byte of drive 0 in the LED data word, with the time it was first seen.
struct Seen {
    uint8_t code;
    Clock::time_point at;
};

double secondsBetween(const Seen& a, const Seen& b)
{
    return std::chrono::duration<double>(b.at - a.at).count();
}

TEST(SlotlampdOnATree, StartPatternsThenTheRemovalDisplay)
{
    simcard::SimTree tree;
    simcard::SwitchSpec spec;
    spec.drives[0].status = 0x08;
    spec.drives[1].status = 0x0B;
    spec.ledWord = 0x51030300;
    tree.addSwitch(spec);
    ServiceProcess service(SLOTLAMPD, tree.root());
    ASSERT_EQ(service.readLine(10s), RUNNING);
    // Start patterns: drive 0 active (a), drive 1 ready for removal (f).
    EXPECT_EQ(tree.ledWord(0), 0x51060000u);
    EXPECT_EQ(tree.triggerWord(0), 0x86033u);

    tree.setDriveStatus(0, 0, 0x0B);
    std::vector<Seen> seen = {{0, Clock::now()}};
    const bool done = waitFor(
        [&] {
            const uint32_t word = tree.ledWord(0);
            EXPECT_EQ(word & 0xFFFF00FFu, 0x51060000u) << std::hex << word;
            const uint8_t code = static_cast<uint8_t>(word >> 8);
            if (code != seen.back().code)
                seen.push_back({code, Clock::now()});
            return code == 7;
        },
        12s);
    ASSERT_TRUE(done);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].code, 1); // b at the first poll after the change
    EXPECT_EQ(seen[2].code, 3); // d one poll later
    EXPECT_EQ(seen[3].code, 6); // f four polls after d
    EXPECT_EQ(seen[4].code, 7); // code 7 one poll after f
    // One poll is a second's sleep plus a pass, which takes a few milliseconds here.
    EXPECT_LT(secondsBetween(seen[0], seen[1]), 1.9);
    EXPECT_NEAR(secondsBetween(seen[1], seen[2]), 1.0, 0.4);
    EXPECT_NEAR(secondsBetween(seen[2], seen[3]), 4.0, 0.6);
    EXPECT_NEAR(secondsBetween(seen[3], seen[4]), 1.0, 0.4);
    EXPECT_EQ(service.readLine(0ms), std::nullopt);
    EXPECT_TRUE(endedBy(service.endWith(SIGTERM, 10s), SIGTERM));
}

TEST(SlotlampdOnATree, SwitchThatVanishesAndComesBack)
{
    simcard::SimTree tree;
    simcard::SwitchSpec spec;
    spec.ledWord = 0x51000000;
    tree.addSwitch(spec);
    ServiceProcess service(SLOTLAMPD, tree.root());
    ASSERT_EQ(service.readLine(10s), RUNNING);

    tree.removeResource0(0);
    // Made while the switch is away, the change is seen once it is back.
    tree.setDriveStatus(0, 0, 0x0B);
    // One line per slot and pass, for two passes.
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(service.readLine(5s), POLL_OPEN_FAILED);
    EXPECT_TRUE(service.running());

    // The register file comes back zeroed; the next poll writes b over it.
    tree.setResource0Bytes(0, simcard::RESOURCE0_BYTES);
    EXPECT_TRUE(waitFor([&] { return tree.ledWord(0) == 0x51000100u; }, 5s)) << std::hex << tree.ledWord(0);
    // A pass under way when it came back may still report; after that, silence.
    std::optional<std::string> line;
    while ((line = service.readLine(0ms)))
        EXPECT_EQ(*line, POLL_OPEN_FAILED);
    EXPECT_EQ(service.readLine(1500ms), std::nullopt);
    EXPECT_TRUE(endedBy(service.endWith(SIGTERM, 10s), SIGTERM));
}

} // namespace
