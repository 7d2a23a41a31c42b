// The real simcard command on temporary folders: what it accepts, what it
// refuses (leaving every file as it was) and what a second create leaves.
#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/private_mounts.h"
#include "tests/support/sim_files.h"
#include "tests/support/sim_tree.h"
#include "tests/support/simcard_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::differences;
using testing_support::ProgramResult;
using testing_support::simcardRun;
using testing_support::snapshot;
using testing_support::TempFolder;

// Both lie outside 0 to 255, so neither can be taken for a status byte that driveStatus reads.
constexpr int NO_DRIVE = -1;
constexpr int REFUSED = -2;
constexpr uint16_t STATUS_OFFSET = 0x44;

// `simcard VERB ROOT ARGS...`, which must succeed.
void simcardOk(const std::string& verb, const std::string& root, std::vector<std::string> args = {})
{
    // Prepends VERB and ROOT. An ASSERT in a void helper ends only the helper, so the calling test
    // goes on after a failure.
    args.insert(args.begin(), {verb, root});
    const ProgramResult result = simcardRun(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
}

bool oneLine(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// A drive's status byte at 0x44 of its config, or NO_DRIVE.
int driveStatus(const std::string& root, int sw, int drive, uint8_t firstBus = simcard::FIRST_BUS)
{
    // Reached through bus/pci/devices in domain 0, at the buses that firstBus gives the card.
    const std::string config = root + "/bus/pci/devices/" +
                               formatPciAddress(simcard::switchAddresses(sw, 0, firstBus).drive[drive]) + "/config";
    std::ifstream in(config, std::ios::binary);
    if (!in)
        return NO_DRIVE;
    in.seekg(STATUS_OFFSET);
    const int byte = in.get();
    // A config file shorter than 0x45 bytes makes get fail, so a cut file also reads as NO_DRIVE.
    return in ? byte : NO_DRIVE;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct StatusRow {
    const char* arg;
    int byte; // REFUSED when refused
};

// Drive 1 starts at 5a, which no accepted row sets, so each accepted row shows as a change; "-" is
// refused here, though create accepts it, and "Ab" is accepted in mixed case.
TEST(SimcardStatus, SetsOneOrTwoHexDigitsAndRefusesTheRest)
{
    const StatusRow rows[] = {
        {"0", 0x00},     {"8", 0x08},      {"0b", 0x0B},     {"0B", 0x0B},    {"Ab", 0xAB},
        {"ff", 0xFF},    {"00", 0x00},     {"", REFUSED},    {"zz", REFUSED}, {"123", REFUSED},
        {"-5", REFUSED}, {"1ff", REFUSED}, {"0x8", REFUSED}, {" 8", REFUSED}, {"8 ", REFUSED},
        {"+8", REFUSED}, {"-", REFUSED},   {"g", REFUSED},   {"0g", REFUSED}, {"0-", REFUSED},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(std::string("status \"") + row.arg + "\"");
        TempFolder temp;
        const std::string card = temp / "card";
        simcardOk("create", card, {"1", "08", "5a"});
        const testing_support::Snapshot before = snapshot(card);

        const ProgramResult result = simcardRun({"status", card, "0", "1", row.arg});
        if (row.byte == REFUSED) {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_TRUE(oneLine(result.err)) << result.err;
            EXPECT_NE(result.err.find(std::string("\"") + row.arg + "\""), std::string::npos) << result.err;
            EXPECT_EQ(differences(before, snapshot(card)), "");
        } else {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(driveStatus(card, 0, 1), row.byte);
            // Drive 0 keeps its 08, so only the drive named is written.
            EXPECT_EQ(driveStatus(card, 0, 0), 0x08);
        }
    }
}

struct CreateRow {
    const char* status0;
    const char* status1;
    int byte0, byte1;    // NO_DRIVE for "-"; REFUSED when refused
    const char* refused; // the argument the refusal names
};

// ROOT is the empty temporary folder itself; an accepted row's statuses go to both switches, so
// "a" and "FF" give 0x0A and 0xFF on switch 0 and on switch 1.
TEST(SimcardCreate, StatusArgumentsAreCheckedBeforeAnythingIsMade)
{
    const CreateRow rows[] = {
        {"08", "0b", 0x08, 0x0B, nullptr},     {"-", "-", NO_DRIVE, NO_DRIVE, nullptr},
        {"a", "FF", 0x0A, 0xFF, nullptr},      {"-", "0", NO_DRIVE, 0x00, nullptr},
        {"zz", "08", REFUSED, REFUSED, "zz"},  {"08", "123", REFUSED, REFUSED, "123"},
        {"", "-", REFUSED, REFUSED, ""},       {"-5", "08", REFUSED, REFUSED, "-5"},
        {"0x8", "-", REFUSED, REFUSED, "0x8"}, {"--", "08", REFUSED, REFUSED, "--"},
        {"-", "+8", REFUSED, REFUSED, "+8"},   {"08", "1ff", REFUSED, REFUSED, "1ff"},
    };
    for (const CreateRow& row : rows) {
        SCOPED_TRACE(std::string("create 1 \"") + row.status0 + "\" \"" + row.status1 + "\"");
        TempFolder temp;
        const ProgramResult result = simcardRun({"create", temp.path(), "2", row.status0, row.status1});
        if (row.refused) {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_TRUE(oneLine(result.err)) << result.err;
            EXPECT_NE(result.err.find(std::string("\"") + row.refused + "\""), std::string::npos) << result.err;
            // Empty: neither the marker nor any folder was made before the refusal.
            EXPECT_TRUE(snapshot(temp.path()).empty());
        } else {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            for (int sw = 0; sw < 2; ++sw) {
                EXPECT_EQ(driveStatus(temp.path(), sw, 0), row.byte0);
                EXPECT_EQ(driveStatus(temp.path(), sw, 1), row.byte1);
            }
        }
    }
}

TEST(SimcardCreate, SwitchCountIsCheckedBeforeAnythingIsMade)
{
    // "64" is one past the 63 switches that fit from bus 01; "99999999999" is refused without
    // overflow, because numberArgument stops adding digits once the value is past the limit.
    for (const char* count : {"64", "-1", "x", "", "1x", "99999999999", " 1", "1 ", "+1", "\t1", "0x1", "1.0"}) {
        SCOPED_TRACE(std::string("switch count \"") + count + "\"");
        TempFolder temp;
        // Two levels of ROOT are missing; the empty snapshot shows that neither was made.
        const ProgramResult result = simcardRun({"create", temp / "new/card", count});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(oneLine(result.err)) << result.err;
        EXPECT_NE(result.err.find(std::string("switch count \"") + count + "\""), std::string::npos) << result.err;
        EXPECT_TRUE(snapshot(temp.path()).empty());
    }
}

struct NumberRow {
    std::vector<std::string> args; // the verb, then what follows ROOT
    const char* refused;           // the argument the refusal names; nullptr when accepted
};

// "00" and "01" are accepted as 0 and 1; a sign, a space, a hex prefix, a trailing newline and
// drive 2 are each refused, with a message that begins by naming the argument.
TEST(SimcardArguments, SwitchAndDriveNumbersAreDecimalDigitsOnly)
{
    const NumberRow rows[] = {
        {{"led", "00"}, nullptr},
        {{"led", "+0"}, "switch \"+0\""},
        {{"led", " 0"}, "switch \" 0\""},
        {{"led", "0 "}, "switch \"0 \""},
        {{"led", "-0"}, "switch \"-0\""},
        {{"led", ""}, "switch \"\""},
        {{"status", "0", "01", "0b"}, nullptr},
        {{"status", "+0", "1", "0b"}, "switch \"+0\""},
        {{"status", "0x0", "1", "0b"}, "switch \"0x0\""},
        {{"status", "0", "+1", "0b"}, "drive \"+1\""},
        {{"status", "0", " 1", "0b"}, "drive \" 1\""},
        {{"status", "0", "1\n", "0b"}, "drive \"1\n\""},
        {{"status", "0", "2", "0b"}, "drive \"2\""},
    };
    for (const NumberRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        TempFolder temp;
        const std::string card = temp / "card";
        simcardOk("create", card, {"1", "08", "08"});
        const testing_support::Snapshot before = snapshot(temp.path());
        std::vector<std::string> args = row.args;
        args.insert(args.begin() + 1, card);

        const ProgramResult result = simcardRun(args);
        if (!row.refused) {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            continue;
        }
        EXPECT_EQ(result.exitStatus, 1);
        // rfind from position 0 can match only at the start, so this tests that err begins with
        // the prefix.
        EXPECT_EQ(result.err.rfind(std::string("simcard: ") + row.refused + ": ", 0), 0u) << result.err;
        EXPECT_EQ(differences(before, snapshot(temp.path())), "");
    }
}

// Counts exclude the program's name, unlike main's argc. After "--first-bus fb" is taken out,
// {"led", "--first-bus", "fb"} leaves two words, too few for any verb.
TEST(SimcardArguments, WrongCountsPrintTheUsageLine)
{
    TempFolder temp;
    const std::string card = temp / "card";
    const std::vector<std::string> rows[] = {
        {},
        {"create"},
        {"create", card},
        {"create", card, "1", "08"},
        {"create", card, "1", "08", "08", "08"},
        {"led", card, "0", "0"},
        {"status", card, "0", "0"},
        {"status", card, "0", "0", "08", "08"},
        {"frob", card, "1"},
        {"led", "--first-bus"},
        {"led", "--first-bus", "fb"},
        {"create", "--first-bus", "fb", card},
        {"status", "--first-bus", "fb", card, "0", "0"},
    };
    for (const std::vector<std::string>& args : rows) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramResult result = simcardRun(args);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err.rfind("usage: simcard ", 0), 0u) << result.err;
        EXPECT_TRUE(oneLine(result.err)) << result.err;
    }
    // No row made anything, not even the card's folder.
    EXPECT_TRUE(snapshot(temp.path()).empty());
}

struct FirstBusRow {
    const char* bus;
    const char* switches;
    const char* refused; // the words the refusal holds; null when accepted
};

// The card where the test wants its buses, and led and status on it given the same bus.
TEST(SimcardFirstBus, PlacesTheCardAndIsCheckedBeforeAnythingIsMade)
{
    // From f0 the upstream ports sit on f0, f4, f8 and fc, so four switches fit and "5" is
    // refused. "ff" is refused even with 0 switches, because the bus is checked first.
    const FirstBusRow rows[] = {
        {"fb", "1", nullptr},
        {"FC", "1", nullptr},
        {"1", "63", nullptr},
        {"0f", "2", nullptr},
        {"f0", "4", nullptr},
        {"0", "1", "\"0\""},
        {"00", "1", "\"00\""},
        {"fd", "1", "\"fd\""},
        {"ff", "0", "\"ff\""},
        {"100", "1", "\"100\""},
        {"0x1", "1", "\"0x1\""},
        {"", "1", "\"\""},
        {"g", "1", "\"g\""},
        {" 1", "1", "\" 1\""},
        {"f0", "5", "switch count \"5\""},
        {"01", "64", "switch count \"64\""},
    };
    for (const FirstBusRow& row : rows) {
        SCOPED_TRACE(std::string("--first-bus \"") + row.bus + "\", " + row.switches + " switches");
        TempFolder temp;
        const std::string card = temp / "card";
        const ProgramResult result = simcardRun({"create", "--first-bus", row.bus, card, row.switches, "08", "0b"});
        if (row.refused) {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_TRUE(oneLine(result.err)) << result.err;
            EXPECT_NE(result.err.find(row.refused), std::string::npos) << result.err;
            EXPECT_TRUE(snapshot(temp.path()).empty());
            continue;
        }
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // Parsed as hex, as simcard parses it, so driveStatus looks at the card's own buses.
        const uint8_t firstBus = static_cast<uint8_t>(std::stoul(row.bus, nullptr, 16));
        // The last switch is the one nearest bus ff, so it shows most plainly that the buses ran
        // out where they should.
        const int last = std::stoi(row.switches) - 1;
        EXPECT_EQ(driveStatus(card, last, 0, firstBus), 0x08);
        EXPECT_EQ(driveStatus(card, last, 1, firstBus), 0x0B);
        const std::string lastSwitch = std::to_string(last);
        const ProgramResult status = simcardRun({"status", "--first-bus", row.bus, card, lastSwitch, "1", "5a"});
        EXPECT_EQ(status.exitStatus, 0) << status.err;
        EXPECT_EQ(driveStatus(card, last, 1, firstBus), 0x5A);
        const ProgramResult led = simcardRun({"led", "--first-bus", row.bus, card, lastSwitch});
        // A card fresh from create reads an LED word of 0.
        EXPECT_EQ(led.out, "0x00000000\n");
        EXPECT_EQ(led.exitStatus, 0) << led.err;
    }
}

// The switch a verb names is looked for where the card has it, with the same first bus.
struct MissingSwitchRow {
    const char* label;
    std::vector<std::string> create; // the card's words after "create"
    std::vector<std::string> args;   // the verb's words, CARD for the card
    const char* refusal;
};

// A card made at fb and read at the default 01, or made at 01 and read at 05, holds no switch 0
// there. The f0 row is refused earlier, by numberArgument, since switchesFrom(f0) - 1 is 3.
TEST(SimcardMissingSwitch, LedAndStatusEndWithOneAndChangeNothing)
{
    const MissingSwitchRow rows[] = {
        {"status of a switch past the last", {"CARD", "1"}, {"status", "CARD", "1", "0", "08"}, "no switch 1 in "},
        {"led of a switch past the last", {"CARD", "2"}, {"led", "CARD", "2"}, "no switch 2 in "},
        {"led of an empty card", {"CARD", "0"}, {"led", "CARD"}, "no switch 0 in "},
        {"status without the card's first bus",
         {"--first-bus", "fb", "CARD", "1"},
         {"status", "CARD", "0", "0", "0b"},
         "no switch 0 in "},
        {"led at another first bus", {"CARD", "1"}, {"led", "--first-bus", "05", "CARD"}, "no switch 0 in "},
        {"status of a switch that no bus is left for",
         {"--first-bus", "f0", "CARD", "4"},
         {"status", "--first-bus", "f0", "CARD", "4", "0", "08"},
         "switch \"4\": not a number from 0 to 3"},
    };
    for (const MissingSwitchRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder temp;
        const std::string card = temp / "card";
        // A copy of the words, with every "CARD" replaced by the card's path.
        const auto withCard = [&](std::vector<std::string> words) {
            std::replace(words.begin(), words.end(), std::string("CARD"), card);
            return words;
        };
        std::vector<std::string> create = withCard(row.create);
        create.insert(create.begin(), "create");
        // An ASSERT in the test body ends the whole test, including the rows still to come.
        ASSERT_EQ(simcardRun(create).exitStatus, 0);
        const testing_support::Snapshot before = snapshot(temp.path());

        const ProgramResult result = simcardRun(withCard(row.args));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(oneLine(result.err)) << result.err;
        EXPECT_NE(result.err.find(row.refusal), std::string::npos) << result.err;
        EXPECT_EQ(differences(before, snapshot(temp.path())), "");
    }
}

// The width and sign of f_type vary by platform, so both sides are compared as 32-bit unsigned
// values.
bool mountedAs(const char* path, uint32_t magic)
{
    struct statfs s {};
    return ::statfs(path, &s) == 0 && static_cast<uint32_t>(s.f_type) == magic;
}

struct KernelRootRow {
    std::vector<std::string> args; // ROOT in second place
    const char* kernel;            // the file system the refusal names
};

// simcard itself on the kernel's own trees. Each verb refuses ROOT before it
// reads or writes a file under it; led and status are given folders that hold
// no device, and create a /sys that is not empty, so that even a simcard that
// failed to refuse could write nothing there.
TEST(SimcardOnTheKernelsTree, EveryVerbRefusesItUpFront)
{
    // Skipped where /sys or /proc is some other file system, as in some containers.
    if (!mountedAs("/sys", SYSFS_MAGIC) || !mountedAs("/proc", PROC_SUPER_MAGIC))
        GTEST_SKIP() << "/sys or /proc is not the kernel's here";
    TempFolder temp;
    const std::string toSys = temp / "to-sys";
    fs::create_directory_symlink("/sys", toSys);
    // No such entry exists under /sys; the checks at the end show that create did not make it, not
    // even as a link.
    const std::string missing = "/sys/simcard-no-such-card";
    const KernelRootRow rows[] = {
        {{"create", "/sys", "1"}, "sysfs"},
        {{"create", toSys, "0"}, "sysfs"},
        {{"create", missing, "1", "08", "08"}, "sysfs"},
        {{"create", "--first-bus", "fb", "/proc/", "1"}, "procfs"},
        {{"led", missing}, "sysfs"},
        {{"led", "/proc", "0"}, "procfs"},
        {{"status", missing, "0", "0", "0b"}, "sysfs"},
        {{"status", "/proc/self/..", "0", "1", "08"}, "procfs"},
    };
    for (const KernelRootRow& row : rows) {
        // ROOT is the second word, or the fourth when "--first-bus" and its value come first.
        const std::string& root = row.args[row.args[1] == "--first-bus" ? 3 : 1];
        SCOPED_TRACE(testing::PrintToString(row.args));
        const ProgramResult result = simcardRun(row.args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(oneLine(result.err)) << result.err;
        // The refusal quotes ROOT as given: the link to-sys is not shown resolved, and "/proc/"
        // keeps its slash.
        EXPECT_EQ(result.err.rfind("simcard: " + root + ": on the kernel's " + row.kernel + ",", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
    }
    // symlink_status makes a dangling link count as existing too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
    EXPECT_EQ(fs::read_symlink(toSys), "/sys");
}

struct ReplaceRow {
    const char* label;
    std::vector<std::string> first;
    std::function<void(const std::string& card)> change;
    std::vector<std::string> second;
};

// A second create leaves exactly the tree a create into an empty folder makes.
TEST(SimcardCreate, ReplacesItsOwnCardWhole)
{
    const auto unchanged = [](const std::string&) {};
    const ReplaceRow rows[] = {
        {"fewer switches, other drives", {"2", "08", "-"}, unchanged, {"1", "-", "0b"}},
        {"more switches", {"1", "-", "-"}, unchanged, {"3"}},
        {"no switches", {"2"}, unchanged, {"0"}},
        {"a status set",
         {"1"},
         [](const std::string& card) {
             simcardOk("status", card, {"0", "0", "0b"});
         },
         {"1"}},
        {"a slot powered off",
         {"1"},
         [](const std::string& card) {
             // slotName(0, 0) is the slot of switch 0's drive 0; "0" stands for power off.
             writeFile(card + "/bus/pci/slots/" + simcard::slotName(0, 0) + "/power", "0\n");
         },
         {"1"}},
        {"an LED word set",
         {"2"},
         [](const std::string& card) { simcard::SimTree(card, 2).setLedWord(1, 0x51030100); },
         {"2"}},
    };
    for (const ReplaceRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder temp;
        const std::string card = temp / "card", fresh = temp / "fresh";
        simcardOk("create", card, row.first);
        row.change(card);
        simcardOk("create", card, row.second);
        simcardOk("create", fresh, row.second);
        EXPECT_EQ(differences(snapshot(fresh), snapshot(card)), "");
    }
}

TEST(SimcardCreate, RemovesALinkInItsCardNotWhatTheLinkLeadsTo)
{
    TempFolder temp;
    const std::string card = temp / "card", outside = temp / "outside", fresh = temp / "fresh";
    // Shaped like the slots folder, with an entry named as switch 0's first slot, so removing it
    // through the link would show as a difference.
    fs::create_directories(outside + "/100");
    writeFile(outside + "/100/power", "1\n");
    simcardOk("create", card, {"1"});
    fs::remove_all(card + "/bus/pci/slots");
    // The slots folder becomes a link to outside; the second create must remove the link, not the
    // entries it leads to.
    fs::create_directory_symlink(outside, card + "/bus/pci/slots");
    const testing_support::Snapshot before = snapshot(outside);

    simcardOk("create", card, {"1"});
    simcardOk("create", fresh, {"1"});
    EXPECT_EQ(differences(before, snapshot(outside)), "");
    EXPECT_EQ(differences(snapshot(fresh), snapshot(card)), "");
}

struct ForeignRow {
    const char* label;
    std::function<void(const std::string& root)> make;
    const char* why; // a part of the refusal's line
};

// Each row is refused with exit 1 and a line that begins with ROOT and holds the reason; the
// snapshot covers all of temp, so entries beside ROOT count too.
TEST(SimcardCreate, LeavesAFolderItDidNotMakeAsItWas)
{
    const ForeignRow rows[] = {
        {"a folder of notes",
         [](const std::string& root) {
             fs::create_directory(root);
             writeFile(root + "/notes.txt", "keep me\n");
         },
         "holds no card simcard made"},
        {"a card's folders without the marker",
         [](const std::string& root) {
             fs::create_directories(root + "/bus/pci/devices");
             fs::create_directories(root + "/devices");
         },
         "holds no card simcard made"},
        {"a marker of other text",
         [](const std::string& root) {
             fs::create_directories(root + "/bus");
             writeFile(root + "/" + simcard::MARKER_NAME, "my notes\n");
         },
         "holds no card simcard made (its .simcard holds other text than simcard's marker)"},
        {"a marker longer than its text",
         [](const std::string& root) {
             simcardOk("create", root, {"1"});
             // The marker begins with the right text, so only its size sets it apart.
             writeFile(root + "/" + simcard::MARKER_NAME, std::string(simcard::MARKER_TEXT) + "and my notes\n");
         },
         "holds no card simcard made (its .simcard is larger than simcard's marker)"},
        {"a marker that is a FIFO",
         [](const std::string& root) {
             simcardOk("create", root, {"1"});
             fs::remove(root + "/" + simcard::MARKER_NAME);
             // Opening a FIFO for reading blocks until a writer appears; the refusal names it by
             // its type.
             ASSERT_EQ(::mkfifo((root + "/" + simcard::MARKER_NAME).c_str(), 0644), 0);
         },
         "holds no card simcard made (its .simcard is not a plain file)"},
        {"a card with a file beside it",
         [](const std::string& root) {
             simcardOk("create", root, {"1"});
             writeFile(root + "/a-note", "keep me\n");
         },
         "holds a-note beside"},
        {"a file", [](const std::string& root) { writeFile(root, "keep me\n"); }, "not a folder"},
    };
    for (const ForeignRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder temp;
        const std::string root = temp / "root";
        row.make(root);
        const testing_support::Snapshot before = snapshot(temp.path());

        const ProgramResult result = simcardRun({"create", root, "1"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(oneLine(result.err)) << result.err;
        EXPECT_EQ(result.err.rfind("simcard: " + root + ": ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(row.why), std::string::npos) << result.err;
        EXPECT_EQ(differences(before, snapshot(temp.path())), "");
    }
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The whole file as bytes, or empty where it cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SimTreeMarker, BothConstructorsMarkTheirTree)
{
    TempFolder temp;
    const simcard::SimTree own;
    // Made after temp, so it is destroyed before temp removes its folder.
    const simcard::SimTree given(temp / "card", 0);
    for (const std::string& root : {own.root(), given.root()}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(fileText(root + "/" + simcard::MARKER_NAME), simcard::MARKER_TEXT);
        std::vector<std::string> top;
        for (const fs::directory_entry& entry : fs::directory_iterator(root))
            top.push_back(entry.path().filename().string());
        std::sort(top.begin(), top.end());
        // Sorted, because directory order is unspecified; in ASCII '.' sorts before letters, so
        // the marker comes first.
        EXPECT_EQ(top, (std::vector<std::string>{simcard::MARKER_NAME, "bus", "devices"}));
    }
}

// A tree that holds no marker (one made by hand, or by an older simcard) stays
// unclaimed when led and status work on it, so create still leaves it alone.
TEST(SimTreeMarker, LedAndStatusClaimNoTree)
{
    TempFolder temp;
    const std::string root = temp / "card";
    simcardOk("create", root, {"1"});
    fs::remove(root + "/" + simcard::MARKER_NAME);
    simcardOk("led", root);
    simcardOk("status", root, {"0", "1", "0b"});
    EXPECT_FALSE(fs::exists(root + "/" + simcard::MARKER_NAME));
    // With no marker, create still refuses, and the drive status that was set stays.
    EXPECT_EQ(simcardRun({"create", root, "1"}).exitStatus, 1);
    EXPECT_EQ(driveStatus(root, 0, 1), 0x0B);
}

// What a run in a private mount namespace found wrong, a line each.
class Findings {
public:
    // Failures are gathered as text, since the body run in the private namespace hands back only a
    // string.
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            text_ += what + "\n";
    }
    void expectRefused(const ProgramResult& result, const std::string& start, const std::string& label)
    {
        expect(result.exitStatus == 1, label + ": ended with " + std::to_string(result.exitStatus));
        expect(oneLine(result.err), label + ": not one line: " + result.err);
        // A start-with test, as in the tests above.
        expect(result.err.rfind(start, 0) == 0, label + ": does not start with \"" + start + "\": " + result.err);
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Runs `body` in a private mount namespace; the test is skipped, with the reason, where there is none.
void expectInPrivateMounts(const std::function<std::string()>& body)
{
    const testing_support::PrivateRun run = testing_support::inPrivateMounts(body);
    // Without a private mount namespace, the test is skipped with the reason that run gives.
    if (!run.ran)
        GTEST_SKIP() << run.text;
    EXPECT_EQ(run.text, "");
}

void mountOrThrow(const std::string& source, const std::string& target, const char* type, unsigned long flags,
                  const char* data = nullptr)
{
    if (::mount(source.c_str(), target.c_str(), type, flags, data) != 0)
        throw std::runtime_error("mount " + source + " on " + target + ": " + std::strerror(errno));
}

void bindMount(const std::string& from, const std::string& onto)
{
    // With MS_BIND the type is not used.
    mountOrThrow(from, onto, nullptr, MS_BIND);
}

struct MountRow {
    const char* label;
    // Mounts something on the card's entry `inside` (relative to the card), from `outside` where it needs one.
    std::function<void(const std::string& inside, const std::string& outside)> mount;
    std::string inside;
};

// A mount anywhere in a card, a bind mount of the same file system too, stops
// create before it removes anything, and nothing outside the card changes.
TEST(SimcardCreate, RefusesACardWithAMountPointInside)
{
    // outside lives in the same temporary folder as the card, so the two bind rows mount a file
    // system onto itself; the tmpfs row brings in another one.
    const MountRow rows[] = {
        {"an outside folder bound on the slots folder",
         [](const std::string& inside, const std::string& outside) { bindMount(outside, inside); }, "bus/pci/slots"},
        {"an outside file bound over a drive's config",
         [](const std::string& inside, const std::string& outside) { bindMount(outside + "/notes", inside); },
         "devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:01.0/0000:03:00.0/config"},
        {"a tmpfs on a root port's folder",
         [](const std::string& inside, const std::string&) { mountOrThrow("tmpfs", inside, "tmpfs", 0); },
         "devices/pci0000:00/0000:00:01.0"},
    };
    for (const MountRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder temp;
        const std::string card = temp / "card", outside = temp / "outside";
        simcardOk("create", card, {"1"});
        // The entry must exist to serve as a mount point.
        ASSERT_TRUE(fs::exists(card + "/" + row.inside));
        fs::create_directories(outside + "/100");
        writeFile(outside + "/notes", "keep me\n");
        writeFile(outside + "/100/power", "1\n");
        expectInPrivateMounts([&] {
            row.mount(card + "/" + row.inside, outside);
            // Taken after the mount, so the snapshots see the card as simcard will find it.
            const testing_support::Snapshot cardBefore = snapshot(card), outsideBefore = snapshot(outside);
            Findings found;
            found.expectRefused(simcardRun({"create", card, "1"}),
                                "simcard: " + card + ": " + card + "/" + row.inside + " is a mount point", "create");
            found.expect(differences(cardBefore, snapshot(card)).empty(),
                         "the card changed:\n" + differences(cardBefore, snapshot(card)));
            found.expect(differences(outsideBefore, snapshot(outside)).empty(), "outside changed");
            return found.text();
        });
    }
}

// /sys and /proc are the kernel's whatever is mounted there: with a tmpfs on
// /sys and on /proc/fs (in this test's own namespace), every verb still refuses
// every spelling of a ROOT there, writing nothing.
TEST(SimcardRoot, RefusesTheKernelsFoldersWhateverIsMountedThere)
{
    TempFolder temp;
    const std::string card = temp / "card";
    simcardOk("create", card, {"1"});
    fs::create_directory_symlink("/sys/card", temp / "to-sys-card");
    fs::create_directory_symlink("/sys", temp / "to-sys");
    // One "/.." for each part of temp's path, then /sys/card: for /tmp/x this gives
    // /tmp/x/../../sys/card. The empty-part test skips the empty element that a trailing separator
    // yields.
    std::string climbing = temp.path();
    for (const fs::path& part : fs::path(temp.path()).relative_path())
        climbing += part.empty() ? "" : "/..";
    climbing += "/sys/card";
    expectInPrivateMounts([&] {
        // Mounted only in this namespace, so the real /sys and /proc/fs are never written, and the
        // cards copied in are real simcard trees.
        mountOrThrow("tmpfs", "/sys", "tmpfs", 0);
        mountOrThrow("tmpfs", "/proc/fs", "tmpfs", 0);
        // A whole card there, as a copy of one made elsewhere could be.
        fs::copy(card, "/sys/card", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy(card, "/proc/fs/card", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const testing_support::Snapshot sys = snapshot("/sys"), proc = snapshot("/proc/fs");
        Findings found;
        // Spellings with a trailing slash, a doubled leading slash, /sys itself, a missing nested
        // folder, a climb from temp, and links.
        const std::pair<std::string, const char*> roots[] = {
            {"/sys/card", "/sys"},          {"/sys/card/", "/sys"},
            {"//sys/card", "/sys"},         {"/sys", "/sys"},
            {"/sys/new/card", "/sys"},      {climbing, "/sys"},
            {temp / "to-sys-card", "/sys"}, {temp / "to-sys/card", "/sys"},
            {"/proc/fs/card", "/proc"},
        };
        for (const auto& [root, folder] : roots) {
            const std::vector<std::string> verbs[] = {
                {"create", root, "1"}, {"led", root}, {"status", root, "0", "0", "0b"}};
            for (const std::vector<std::string>& verb : verbs)
                found.expectRefused(simcardRun(verb), "simcard: " + root + ": on the kernel's " + folder + ", ",
                                    verb[0] + " " + root);
        }
        found.expect(differences(sys, snapshot("/sys")).empty(),
                     "/sys changed:\n" + differences(sys, snapshot("/sys")));
        found.expect(differences(proc, snapshot("/proc/fs")).empty(), "/proc/fs changed");
        return found.text();
    });
}

// The kernel's interface file systems beside sysfs and procfs, each mounted on
// a folder of this test's own namespace: a ROOT there is refused, naming it.
TEST(SimcardRoot, RefusesEveryKernelFileSystem)
{
    struct FileSystem {
        const char* type;
        const char* name;
        const char* data;
    };
    const FileSystem kinds[] = {
        {"devpts", "devpts", "newinstance"},
        {"mqueue", "mqueue", nullptr},
        {"hugetlbfs", "hugetlbfs", nullptr},
    };
    TempFolder temp;
    expectInPrivateMounts([&] {
        Findings found;
        int mounted = 0;
        for (const FileSystem& kind : kinds) {
            const std::string folder = temp / kind.type;
            fs::create_directory(folder);
            // A kind that cannot be mounted is reported and skipped; devpts needs "newinstance"
            // for a separate instance.
            if (::mount(kind.type, folder.c_str(), kind.type, 0, kind.data) != 0) {
                std::cerr << "[ SKIPPED ] " << kind.type << ": cannot be mounted here: " << std::strerror(errno)
                          << "\n";
                continue;
            }
            ++mounted;
            const testing_support::Snapshot before = snapshot(folder);
            // kernelFileSystemOf is called here, in the test's own process, and must name the kind
            // that the refusal then repeats.
            found.expect(simcard::kernelFileSystemOf(folder) == kind.name,
                         std::string(kind.type) + " judged as \"" + simcard::kernelFileSystemOf(folder) + "\"");
            const std::string root = folder + "/card";
            found.expectRefused(simcardRun({"create", root, "1"}),
                                "simcard: " + root + ": on the kernel's " + kind.name + ", not a simulated tree",
                                std::string("create on ") + kind.type);
            found.expect(differences(before, snapshot(folder)).empty(), std::string(kind.type) + " changed");
        }
        // At least one kind must have been mounted, or nothing was tested.
        found.expect(mounted > 0, "none of the file systems could be mounted");
        return found.text();
    });
}

TEST(SimcardLed, MakesNothing)
{
    TempFolder temp;
    const std::string card = temp / "card";
    simcardOk("create", card, {"2"});
    simcard::SimTree(card, 2).setLedWord(1, 0x51030100);
    // Removing slots makes any folder that led remade show up in the difference.
    fs::remove_all(card + "/bus/pci/slots");
    const testing_support::Snapshot before = snapshot(temp.path());

    const ProgramResult result = simcardRun({"led", card, "1"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "0x51030100\n");
    EXPECT_EQ(differences(before, snapshot(temp.path())), "");
}

TEST(SimcardLed, ReadsACardThatCannotBeWritten)
{
    TempFolder temp;
    const std::string card = temp / "card";
    simcardOk("create", card, {"1"});
    simcard::SimTree(card, 1).setLedWord(0, 0x51000300);
    fs::remove_all(card + "/bus/pci/slots");
    expectInPrivateMounts([&] {
        bindMount(card, card);
        // The first bind makes the card a mount of its own; this remount makes only that mount
        // read-only, and led must still read it.
        mountOrThrow("none", card, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY);
        Findings found;
        const ProgramResult result = simcardRun({"led", card});
        found.expect(result.exitStatus == 0, "led ended with " + std::to_string(result.exitStatus) + ": " + result.err);
        found.expect(result.out == "0x51000300\n", "led printed " + result.out);
        return found.text();
    });
}

TEST(SimcardCreate, ReadsAMarkerNoFurtherThanItsText)
{
    TempFolder temp;
    const std::string root = temp / "card";
    simcardOk("create", root, {"1"});
    const std::string marker = root + "/" + simcard::MARKER_NAME;
    // 2 << 30 is 2147483648 bytes; the refusal within 2 s shows that the marker is judged without
    // reading all of it.
    constexpr uintmax_t TWO_GB = uintmax_t{2} << 30;
    fs::resize_file(marker, TWO_GB); // sparse: no room taken
    const testing_support::Snapshot bus = snapshot(root + "/bus"), devices = snapshot(root + "/devices");

    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = simcardRun({"create", root, "1"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("its .simcard is larger than simcard's marker"), std::string::npos) << result.err;
    EXPECT_LT(took, std::chrono::seconds(2));
    // The size is unchanged, so the marker was neither cut nor rewritten.
    EXPECT_EQ(fs::file_size(marker), TWO_GB);
    EXPECT_EQ(differences(bus, snapshot(root + "/bus")), "");
    EXPECT_EQ(differences(devices, snapshot(root + "/devices")), "");
}

} // namespace
