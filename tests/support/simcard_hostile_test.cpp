// simcard's verbs on hostile cards: create replaces the card without reaching
// outside it and refuses one with a mount inside; led and status fail in one
// line where their file or folder is not the card's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <tuple>

#include "tests/support/hostile_table.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace {

using simcard::SimTree;
using testing_support::differences;
using testing_support::Hostile;
using testing_support::HostileEntry;
using testing_support::HostileKind;
using testing_support::ProgramResult;
using testing_support::snapshot;

// Joined by hand from root() and switchAddresses(0), which has the default domain and first bus;
// these match the SimTree that each test makes with its default constructor.
std::string rootPortFolder(const SimTree& tree)
{
    return tree.root() + "/devices/pci0000:00/" + formatPciAddress(simcard::switchAddresses(0).rootPort);
}
// Switch 0's upstream port's resource0 file; both a create row and a led row aim at it.
std::string registers(const SimTree& tree)
{
    return tree.deviceFolder(simcard::switchAddresses(0).upstream) + "/resource0";
}
// Drive 0's config file, the file that a status row's verb reaches.
std::string driveConfig(const SimTree& tree)
{
    return tree.deviceFolder(simcard::switchAddresses(0).drive[0]) + "/config";
}
// The drive's own folder, where its link leads.
std::string driveFolder(const SimTree& tree)
{
    // canonical throws where the folder is missing, so the tree must already hold drive 0, which
    // addSwitch's default spec gives (present is true).
    return std::filesystem::canonical(tree.deviceFolder(simcard::switchAddresses(0).drive[0])).string();
}

// One switch with drives at 08 and 0b; the raced create and the fresh card it is compared with are
// made from the same words.
const std::vector<std::string> CREATE_ARGS = {"1", "08", "0b"};

// One verb aimed at one entry of a card; everyHostileKindAgainst pairs each row with every hostile
// kind.
struct Target {
    const char* name;
    const char* verb;
    std::vector<std::string> args; // after ROOT
    // Called on the tree only after addSwitch, so every entry it names already exists.
    std::string (*path)(const SimTree&);
};

const Target TARGETS[] = {
    {"CreateOverRootPortFolder", "create", CREATE_ARGS, rootPortFolder},
    {"CreateOverRegisters", "create", CREATE_ARGS, registers},
    {"LedOnRegisters", "led", {"0"}, registers},
    {"StatusOnDriveConfig", "status", {"0", "0", "0b"}, driveConfig},
    {"StatusOnDriveFolder", "status", {"0", "0", "0b"}, driveFolder},
};

// gtest finds this overload in the same namespace and prints a row by its name, not by its bytes.
void PrintTo(const Target& t, std::ostream* out)
{
    *out << t.name;
}

// args is taken by value, so putting VERB and ROOT in front leaves the table's row untouched.
ProgramResult simcard(const std::string& verb, const std::string& root, std::vector<std::string> args,
                      const HostileEntry& hostile)
{
    args.insert(args.begin(), {verb, root});
    testing_support::RunOptions options;
    options.limit = std::chrono::seconds(5);
    options.inChild = hostile.inChild();
    return testing_support::runProgram(SIMCARD_PATH, args, {}, options);
}

// True only for non-empty text whose first newline is its last character: "a\n" is true; "a" is
// false, since npos is not 0; "a\nb\n" is false, since its first newline is at 1, not 3.
bool oneLine(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

class SimcardHostile : public testing::TestWithParam<std::tuple<HostileKind, Target>> {};

TEST_P(SimcardHostile, EndsAndReachesNothingOutside)
{
    const auto& [kind, target] = GetParam();
    SimTree tree;
    tree.addSwitch();
    const std::string path = target.path(tree);
    HostileEntry hostile(path, kind.kind);
    // A kind that cannot be set up here skips the case and gives the reason, rather than failing
    // it.
    if (!hostile.unavailable().empty())
        GTEST_SKIP() << hostile.unavailable();
    // Taken after the hostile entry is in place, so the later comparison sees only what simcard
    // did.
    const testing_support::Snapshot before = snapshot(tree.root());

    const ProgramResult result = simcard(target.verb, tree.root(), target.args, hostile);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(hostile.outsideChanges(), "");
    // Except for a bind mount, create must replace the card and end with 0.
    if (std::string(target.verb) == "create" && kind.kind != Hostile::BindMount) {
        // Only the entry itself went: the card is a new one.
        testing_support::TempFolder fresh;
        std::vector<std::string> args = {"create", fresh / "card"};
        args.insert(args.end(), CREATE_ARGS.begin(), CREATE_ARGS.end());
        ASSERT_EQ(testing_support::runProgram(SIMCARD_PATH, args).exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        // The replaced card must match, file for file, a card made from the same words into an
        // empty folder.
        EXPECT_EQ(differences(snapshot(fresh / "card"), snapshot(tree.root())), "");
        return;
    }
    // Refused, in one line, with nothing made or removed; a mount inside the card is named.
    EXPECT_TRUE(oneLine(result.err)) << result.err;
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    // A refused create names the entry it stopped at by its file name.
    if (std::string(target.verb) == "create") {
        EXPECT_NE(result.err.find(std::filesystem::path(path).filename().string()), std::string::npos) << result.err;
    }
    EXPECT_EQ(differences(before, snapshot(tree.root())), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SimcardHostile, testing_support::everyHostileKindAgainst(TARGETS),
                         testing_support::HostileCaseName());

} // namespace
