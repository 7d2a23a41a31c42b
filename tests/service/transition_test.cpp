// Every row and column of the slot's transition table, in both programs, on both drives of a switch.
#include <gtest/gtest.h>

#include <cstring>

#include "service/led_service.h"
#include "tests/service/fake_card.h"

using namespace servicetest;
using plxfake::Op;

namespace {

// The order of these enumerators is the order of each Row's six cells: the test picks a cell with
// static_cast<int>(column), so reordering either side tests the wrong column without any error.
enum class Column { SameActive, SameRemovable, SameOther, ChangedActive, ChangedRemovable, ChangedOther };

// How the reads after the first one turn out, where the column leaves a choice.
enum class Outcome { Only, PortLinkDown, PortLinkUp, CheckSucceeds, CheckNeverSucceeds };

// A Cell state meaning ledState keeps the row's before value; no row uses -1 as a real state.
constexpr int UNCHANGED = -1;

// The new ledState (or UNCHANGED) and what is written: letters, "d+settle" or "settle".
// slotkeeper's extra writes in the two "other status" columns are added by column.
struct Cell {
    int state;
    // Either literal letters, compared after expectedWrites turns them into register writes, or
    // one of the two keywords that expand() turns into a settle sequence.
    const char* writes;
};

struct Row {
    int before;
    Cell cells[6];
};

// Columns: S = P = 0x08, S = P = 0x0B, S = P other, S != P = 0x08, S != P = 0x0B, S != P other.
const Row TRANSITIONS[] = {
    {1, {{2, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {UNCHANGED, "settle"}, {20, ""}}},
    {2, {{3, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {UNCHANGED, "settle"}, {20, ""}}},
    {3, {{4, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {UNCHANGED, "settle"}, {20, ""}}},
    {4, {{5, "f"}, {60, ""}, {20, ""}, {1, "d+settle"}, {UNCHANGED, "settle"}, {20, ""}}},
    {5, {{6, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {UNCHANGED, "settle"}, {20, ""}}},
    {6, {{40, "a"}, {60, ""}, {20, ""}, {1, "d+settle"}, {UNCHANGED, "settle"}, {20, ""}}},
    {20, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {40, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {60, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {61, {{40, ""}, {62, "d"}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {62, {{40, ""}, {63, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {63, {{40, ""}, {64, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {64, {{40, ""}, {65, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {65, {{40, ""}, {66, "f"}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {66, {{40, ""}, {60, "g"}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    // Any other value.
    {0, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {7, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {99, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
    {255, {{40, ""}, {60, ""}, {20, ""}, {1, "d+settle"}, {61, "b"}, {20, ""}}},
};

// One way a poll can go; every Case runs against every Row, on both slots, for both programs.
struct Case {
    const char* name;
    Column column;
    Outcome outcome;
    uint8_t stored;              // P
    // queueConfig serves these in order and repeats the last one for every later read, so {0x08,
    // 0xFF} makes every settle check read 0xFF, and a single value makes every read return it.
    std::vector<uint32_t> reads; // the first read is S, the others are the settle checks
};

const Case CASES[] = {
    {"SameActive", Column::SameActive, Outcome::Only, 0x08, {0x08}},
    {"SameRemovable", Column::SameRemovable, Outcome::Only, 0x0B, {0x0B}},
    {"SameOtherLinkDown", Column::SameOther, Outcome::PortLinkDown, 0x0A, {0x0A}},
    {"SameOtherLinkUp", Column::SameOther, Outcome::PortLinkUp, 0x0A, {0x0A}},
    {"ChangedActiveSettles", Column::ChangedActive, Outcome::CheckSucceeds, 0x00, {0x08, 0x08}},
    {"ChangedActiveNeverSettles", Column::ChangedActive, Outcome::CheckNeverSucceeds, 0x00, {0x08, 0xFF}},
    {"ChangedRemovableSettles", Column::ChangedRemovable, Outcome::CheckSucceeds, 0x08, {0x0B, 0x08}},
    {"ChangedRemovableNeverSettles", Column::ChangedRemovable, Outcome::CheckNeverSucceeds, 0x08, {0x0B}},
    {"ChangedOther", Column::ChangedOther, Outcome::Only, 0x08, {0xFF}},
};

// The other drive's byte (0xC3 or 0x5A), a stray tag and low byte: only the other drive's byte may survive.
constexpr uint32_t V = 0xA7C35A99;

struct Expected {
    std::string letters;
    std::vector<unsigned> pauses;
};

// Turns a cell's writes into the letters and pauses the program must produce. Each pause of 100
// comes before one settle check of the status. When the check succeeds the sequence stops at its
// first check. Otherwise the letters repeat for a fixed number of checks: three for d+settle and
// two for settle.
Expected expand(const std::string& writes, const Case& c, bool keeper)
{
    const bool settles = c.outcome == Outcome::CheckSucceeds;
    if (writes == "d+settle")
        return settles ? Expected{"d", {100}} : Expected{"dgdgdgd", {100, 20, 100, 20, 100, 20}};
    if (writes == "settle")
        return settles ? Expected{"gd", {20, 100}} : Expected{"gdgdgd", {20, 100, 20, 100, 20}};
    // slotkeeper writes a only when its port read finds the link up; with the link down it writes
    // nothing, as the empty cell says.
    if (keeper && c.column == Column::SameOther && c.outcome == Outcome::PortLinkUp)
        return {"a", {}};
    if (keeper && c.column == Column::ChangedOther)
        return {"g", {}};
    return {writes, {}};
}

// The driveStatus the slot must end with. Same columns keep the stored P, and ChangedOther keeps S
// even though it is neither 0x08 nor 0x0B. For ChangedRemovable, before 3 with a succeeding check
// ends at 0x08, the value that check read; before 20 ends at 0x0B, the first read S, since rows 20
// and up write b without a settle.
uint8_t expectedDriveStatus(const Case& c, int before)
{
    switch (c.column) {
    case Column::ChangedActive: return 0x08;
    case Column::ChangedRemovable:
        return before >= 1 && before <= 6 && c.outcome == Outcome::CheckSucceeds ? 0x08 : 0x0B;
    case Column::ChangedOther: return static_cast<uint8_t>(c.reads[0]);
    default: return c.stored;
    }
}

// Lets gtest print a Case parameter by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class TransitionTable : public testing::TestWithParam<std::tuple<bool, Case>> {};

TEST_P(TransitionTable, EveryRowOnBothDrives)
{
    // true runs slotkeeper's variant of the seams and false runs slotlampd's, as caseName names
    // them.
    const bool keeper = std::get<0>(GetParam());
    const Case& c = std::get<1>(GetParam());
    // 19 rows times 2 slots in one test, each pass starting from freshFake() and a new scan.
    for (const Row& row : TRANSITIONS) {
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE("ledState before " + std::to_string(row.before) + ", slot " + std::to_string(slot));
            plxfake::FakePlx& fake = freshFake();
            addFakeSwitch(fake, 0x08, 0x08, V);
            ASSERT_EQ(scanAllDevice(), 1);
            const uint8_t bus = driveBus(0, slot);
            // The slot's downstream port is device slot + 1 on the internal bus, which is where
            // the port status word is read.
            const uint8_t portDevice = static_cast<uint8_t>(slot + 1);
            // Queued at the drive's own bus, device 0, so that the first read and each settle
            // check take the next value.
            fake.queueConfig(bus, 0, 0, STATUS_OFFSET, c.reads);
            // Every bit but 16..23 is set when the link is down.
            fake.setConfig(internalBus(0), portDevice, 0, PORT_OFFSET,
                           c.outcome == Outcome::PortLinkUp ? 0x00010000 : 0xFF00FFFF);
            NVMeSlotRecord& record = g_NVMeManagerTABLE.slots[slot];
            record.ledState = static_cast<uint8_t>(row.before);
            // P, the status the previous poll stored, which S is compared against.
            record.driveStatus = c.stored;
            // Copied before the poll so that the memcmp at the end proves the other slot's whole
            // record is untouched.
            const NVMeSlotRecord otherBefore = g_NVMeManagerTABLE.slots[1 - slot];
            // Drops the calls made by the setup scan, so the indexes below count from the poll's
            // first call.
            fake.calls.clear();
            Seams seams;

            // seams.variant(keeper) picks the program; the pauses and messages it records are
            // checked below.
            pollLEDControlService(static_cast<uint8_t>(slot), seams.variant(keeper));

            const Cell& cell = row.cells[static_cast<int>(c.column)];
            const Expected expected = expand(cell.writes, c, keeper);
            // UNCHANGED cells, rows 1 to 6 in the ChangedRemovable column, expect ledState to stay
            // where it was.
            EXPECT_EQ(record.ledState, cell.state == UNCHANGED ? row.before : cell.state);
            EXPECT_EQ(record.driveStatus, expectedDriveStatus(c, row.before));
            EXPECT_EQ(registerWrites(fake), expectedWrites(expected.letters, slot, V)) << expected.letters;
            EXPECT_EQ(seams.pauses, expected.pauses);
            size_t checks = 0;
            for (unsigned pause : expected.pauses)
                checks += pause == 100;
            // One read for S plus one per settle check: for example, a d+settle that never settles
            // reads the status 1 + 3 = 4 times.
            EXPECT_EQ(statusReads(fake, bus), 1 + checks);
            // Only slotkeeper, and only in SameOther, reads the port status. That read comes right
            // after the status read, the open and the mapped read, hence calls[3].
            const bool portRead = keeper && c.column == Column::SameOther;
            ASSERT_EQ(portStatusReads(fake), portRead ? 1u : 0u);
            if (portRead) {
                const std::vector<uint32_t> where = {internalBus(0), portDevice, 0, PORT_OFFSET};
                EXPECT_EQ(fake.calls[3].args, where);
            }
            // The status comes before the open; one open, one read of the word, one close.
            ASSERT_GE(fake.calls.size(), 4u);
            EXPECT_EQ(fake.calls[0].op, Op::PciRegisterRead);
            EXPECT_EQ(fake.calls[1].op, Op::DeviceOpen);
            EXPECT_EQ(fake.calls[1].args[0], upstreamBus(0));
            EXPECT_EQ(fake.calls[2].op, Op::MappedRegisterRead);
            EXPECT_EQ(fake.calls.back().op, Op::DeviceClose);
            // One open and one mapped read per poll even when the settle loop rereads the status;
            // openHandles back at 0 shows the close matched the open.
            EXPECT_EQ(fake.callsOf(Op::DeviceOpen).size(), 1u);
            EXPECT_EQ(fake.callsOf(Op::MappedRegisterRead).size(), 1u);
            EXPECT_EQ(fake.openHandles, 0);
            EXPECT_TRUE(seams.messages.empty());
            EXPECT_EQ(std::memcmp(&otherBefore, &g_NVMeManagerTABLE.slots[1 - slot], sizeof otherBefore), 0);
        }
    }
}

// Names tests like slotkeeper_ChangedOther; 2 programs times 9 cases gives 18 tests.
std::string caseName(const testing::TestParamInfo<TransitionTable::ParamType>& info)
{
    return std::string(std::get<0>(info.param) ? "slotkeeper_" : "slotlampd_") + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, TransitionTable, testing::Combine(testing::Bool(), testing::ValuesIn(CASES)),
                         caseName);

} // namespace
