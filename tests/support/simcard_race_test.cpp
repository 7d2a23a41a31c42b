// simcard while another thread swaps one of the card's folders with a link to
// a folder outside the card, as fast as it can (renameat2 RENAME_EXCHANGE):
// whatever simcard then ends with, nothing outside the card changes, in any round.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_tree.h"
#include "tests/support/simcard_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::simcardRun;
using testing_support::TempFolder;

// The code before the jail lost files outside in about half the rounds.
constexpr int ROUNDS = 15;

// Swaps two entries back and forth until stopped.
class Swapper {
public:
    Swapper(std::string one, std::string other)
        : one_(std::move(one)), other_(std::move(other)), thread_([this] { run(); })
    {
    }
    ~Swapper() { stop(); }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    // The swaps made.
    long stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return swaps_;
    }

private:
    void run()
    {
        while (!stop_)
            if (::renameat2(AT_FDCWD, one_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps_;
    }

    const std::string one_, other_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

struct RaceRow {
    int switches; // the card before the round, each switch as `spec`
    simcard::SwitchSpec spec;
    std::vector<std::string> verb; // the verb raced, then what follows ROOT
    std::string swapped;           // the card's folder that is swapped, relative to the card
};

std::string portFolder(int drive)
{
    const simcard::SwitchAddresses a = simcard::switchAddresses(0);
    return "devices/pci0000:00/" + formatPciAddress(a.rootPort) + "/" + formatPciAddress(a.upstream) + "/" +
           formatPciAddress(a.downstream[drive]);
}

// The link that stands in for the card's folder: absolute in even rounds, in
// odd ones relative, climbing out of the card from where the folder was.
std::string linkTarget(const TempFolder& temp, const RaceRow& row, int round)
{
    if (round % 2 == 0)
        return temp / "outside";
    std::string climb;
    for (const fs::path& part : fs::path("card/" + row.swapped).parent_path())
        climb += part.empty() ? "" : "../";
    return climb + "outside";
}

void race(const RaceRow& row)
{
    int ended[3] = {}; // 0, 1, anything else
    long swaps = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder temp;
        const std::string card = temp / "card", outside = temp / "outside";
        {
            simcard::SimTree made(card, 0);
            for (int n = 0; n < row.switches; ++n)
                (void)made.addSwitch(row.spec);
        }
        ASSERT_TRUE(fs::is_directory(card + "/" + row.swapped));
        // Outside, a folder like the one swapped, as the kernel's own device folders are.
        fs::copy(card + "/" + row.swapped, outside, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directory(temp / "swap");
        fs::create_directory_symlink(linkTarget(temp, row, round), temp / "swap/link");
        const testing_support::Snapshot before = testing_support::snapshot(outside);

        std::vector<std::string> args = row.verb;
        args.insert(args.begin() + 1, card);
        ProgramResult result;
        {
            Swapper swapper(card + "/" + row.swapped, temp / "swap/link");
            result = simcardRun(args);
            swaps += swapper.stop();
        }
        EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(outside)), "");
        EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus << ": " << result.err;
        ++ended[result.exitStatus == 0 ? 0 : result.exitStatus == 1 ? 1 : 2];
    }
    EXPECT_GT(swaps, 0);
    std::cout << row.verb[0] << ": " << ROUNDS << " rounds, " << ended[0] << " ended 0, " << ended[1] << " refused, "
              << swaps << " swaps\n";
}

TEST(SimcardRace, CreateReplacingACardLeavesOutsideAlone)
{
    race({2, {}, {"create", "1"}, "devices/pci0000:00/" + formatPciAddress(simcard::switchAddresses(0).rootPort)});
}

TEST(SimcardRace, StatusMakingADriveLeavesOutsideAlone)
{
    simcard::SwitchSpec noDrive1;
    noDrive1.drives[1].present = false;
    race({1, noDrive1, {"status", "0", "1", "0b"}, portFolder(1)});
}

} // namespace
