// Eject: the scan of the slot listing, the action's runs and log lines with a
// stand-in tool, one whole eject with the real tool on a simulated card, and
// the real power write on a file of our own.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "panel/process1.h"
#include "panel/slot_files.h"
#include "panel/slot_scan.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/sim_tree.h"

namespace {

// --- the scan ---

struct ScanCase {
    const char *what;
    const char *listing;
    const char *driveReport;
    const char *slotDirectory;  // null: no match
    int foreignLines;
};

class SlotScanCases : public testing::TestWithParam<ScanCase> {};

TEST_P(SlotScanCases, FindsTheFirstDomainZeroSlotOnTheWholeBus)
{
    const ScanCase &c = GetParam();
    const SlotScan scan = scanSlotListing(QByteArray(c.listing), QByteArray(c.driveReport));
    EXPECT_EQ(scan.found, c.slotDirectory != nullptr);
    EXPECT_EQ(scan.slotDirectory, QByteArray(c.slotDirectory ? c.slotDirectory : ""));
    EXPECT_EQ(scan.foreignLines, c.foreignLines);
}

const ScanCase SCAN_CASES[] = {
    {"one matching slot", "/sys/bus/pci/slots/3/address:0000:03:00\n", "03 08\n", "/sys/bus/pci/slots/3", 0},
    {"two matching slots, the first wins",
     "/sys/bus/pci/slots/7/address:0000:03:00\n/sys/bus/pci/slots/8/address:0000:03:00\n", "03 08\n",
     "/sys/bus/pci/slots/7", 0},
    {"a bus that agrees in one digit only", "/sys/bus/pci/slots/1/address:0000:13:00\n", "03 08\n", nullptr, 0},
    {"a bus that agrees in the other digit",
     "/sys/bus/pci/slots/1/address:0000:04:00\n/sys/bus/pci/slots/2/address:0000:30:00\n", "03 0b\n", nullptr, 0},
    {"a foreign domain before the match",
     "/sys/bus/pci/slots/9/address:0001:03:00\n/sys/bus/pci/slots/3/address:0000:03:00\n", "03 08\n",
     "/sys/bus/pci/slots/3", 1},
    {"foreign lines after the match are not looked at",
     "/sys/bus/pci/slots/3/address:0000:03:00\n/sys/bus/pci/slots/9/address:0001:03:00\n", "03 08\n",
     "/sys/bus/pci/slots/3", 0},
    {"non-matching domain-0 lines say nothing",
     "/sys/bus/pci/slots/1/address:0000:01:00\n/sys/bus/pci/slots/2/address:0000:02:00\n"
     "/sys/bus/pci/slots/4/address:0000:04:00\n",
     "04 08\n", "/sys/bus/pci/slots/4", 0},
    {"only foreign lines", "/sys/bus/pci/slots/a/address:0002:03:00\n/sys/bus/pci/slots/b/address:0003:03:00\n",
     "03 08\n", nullptr, 2},
    {"no slots", "", "03 08\n", nullptr, 0},
    {"an empty report and a listing that ends right after an infix", "/sys/bus/pci/slots/3/address:0000:", "",
     nullptr, 0},
    {"a listing that ends one character after an infix", "/sys/bus/pci/slots/3/address:0000:0", "00 00\n", nullptr,
     0},
    {"a report of one character", "/sys/bus/pci/slots/3/address:0000:0\n", "0", nullptr, 0},
    {"a failure text instead of a report", "/sys/bus/pci/slots/3/address:0000:03:00\n",
     "\nCould not open ORVANTA_DUO device. ZARN Inc.!", nullptr, 0},
    {"upper and lower case differ", "/sys/bus/pci/slots/3/address:0000:0a:00\n", "0A 08\n", nullptr, 0},
    {"a slot directory with a longer name",
     "/sys/bus/pci/slots/0-1/address:0000:0a:00\n", "0a 08\n", "/sys/bus/pci/slots/0-1", 0},
};

INSTANTIATE_TEST_SUITE_P(Listings, SlotScanCases, testing::ValuesIn(SCAN_CASES));

// --- the action, with a stand-in tool ---

struct EjectCase {
    const char *what;
    int drive;
    const char *driveReport;
    const char *listing;
    QStringList log;
    const char *powerFile;  // null: nothing written
};

class PanelEject : public testing::TestWithParam<EjectCase> {};

const char FOREIGN_THEN_MATCH[] = "/sys/bus/pci/slots/9/address:0001:03:00\n"
                                  "/sys/bus/pci/slots/2/address:0000:02:00\n"
                                  "/sys/bus/pci/slots/3/address:0000:03:00\n"
                                  "/sys/bus/pci/slots/4/address:0000:04:00\n"
                                  "/sys/bus/pci/slots/5/address:0000:03:00\n";

TEST_P(PanelEject, LogsPowersTheSlotOffAndPlaysTheRemovalPattern)
{
    const EjectCase &c = GetParam();
    const QByteArray id = QByteArray::number(c.drive);
    FakeTool tool;
    tool.answer("z", "z", "55\n");
    tool.answer(id.constData(), "z", c.driveReport);
    WorkingFolder inside(tool.folder());
    FakeSlotFiles files;
    files.listing = c.listing;
    files.tool = &tool;
    auto window = makeWindow(files);
    EnabledChanges recorder(*window, std::vector<const char *>(std::begin(DRIVE_CONTROL_NAMES),
                                                               std::end(DRIVE_CONTROL_NAMES)));
    startSleeperOnProcess1();

    click(*window, c.drive == 0 ? "pushButton_p0Eject" : "pushButton_p1Eject");

    EXPECT_EQ(logText(*window).split(QLatin1Char('\n')), c.log);
    const QString n = QString::number(c.drive);
    EXPECT_EQ(tool.runs(), (QStringList{"z z", n + " z", n + " h"}));
    // The listing comes after the drive report, on the action's own process.
    EXPECT_EQ(files.listings, 1);
    EXPECT_EQ(files.runsAtListing, (QStringList{"z z", n + " z"}));
    EXPECT_FALSE(files.listedOnProcess1);
    if (c.powerFile) {
        ASSERT_EQ(files.writes.size(), 1u);
        EXPECT_EQ(files.writes[0].path, QByteArray(c.powerFile));
        EXPECT_EQ(files.writes[0].bytes, QByteArray("0\n"));
    } else {
        EXPECT_TRUE(files.writes.empty());
    }
    ASSERT_EQ(recorder.changes().size(), 16u);
    EXPECT_FALSE(recorder.changes()[7].enabled);
    EXPECT_TRUE(recorder.changes()[8].enabled);
    // The shared process is not Eject's to stop.
    EXPECT_EQ(process1->state(), QProcess::Running);
    stopProcess1();
}

const QString PORT0 = QStringLiteral("*Eject NVMe Port0");
const QString PORT1 = QStringLiteral("*Eject NVMe Port1");
const QString SEARCH_FAIL = QStringLiteral("error:search SysBus fail!");
const QString DONE = QStringLiteral("*Done.");

INSTANTIATE_TEST_SUITE_P(
    Drives, PanelEject,
    testing::Values(EjectCase{"drive 0", 0, "03 0b\n", FOREIGN_THEN_MATCH, {PORT0, SEARCH_FAIL, DONE},
                              "/sys/bus/pci/slots/3/power"},
                    EjectCase{"drive 1", 1, "04 0b\n", FOREIGN_THEN_MATCH, {PORT1, SEARCH_FAIL, DONE},
                              "/sys/bus/pci/slots/4/power"},
                    EjectCase{"no hot-plug slots", 0, "03 0b\n", "", {PORT0, DONE}, nullptr},
                    EjectCase{"an empty drive report", 1, "", "/sys/bus/pci/slots/3/address:0000:", {PORT1, DONE},
                              nullptr}));

// --- one whole eject with the real tool on a simulated card ---

TEST(PanelEjectOnCard, PowersOffTheDrivesSlotAndEndsAtCodeSeven)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
    simcard::SimTree tree;
    simcard::SwitchSpec card;
    card.drives[0].status = 0x0B;
    card.ledWord = 0x51040200;
    tree.addSwitch(card);
    EnvironmentVariable root("PLXPCI_SYSFS_ROOT", QByteArray::fromStdString(tree.root()));
    const int bus = simcard::switchAddresses(0).drive[0].bus;
    ASSERT_EQ(bus, 3);

    FakeSlotFiles files;
    files.listing = "/sys/bus/pci/slots/2/address:0000:04:00\n"
                    "/sys/bus/pci/slots/3/address:0000:03:00\n";
    auto window = makeWindow(files);
    click(*window, "pushButton_p0Eject");

    EXPECT_EQ(logText(*window), QStringLiteral("*Eject NVMe Port0\n*Done."));
    ASSERT_EQ(files.writes.size(), 1u);
    EXPECT_EQ(files.writes[0].path, QByteArray("/sys/bus/pci/slots/3/power"));
    EXPECT_EQ(files.writes[0].bytes, QByteArray("0\n"));
    const uint32_t word = tree.ledWord(0);
    EXPECT_EQ((word >> 8) & 0xFF, 7u);
    EXPECT_EQ((word >> 16) & 0xFF, 4u);
    EXPECT_EQ(word >> 24, 0x51u);
}

// --- the real power write, on a file of our own ---

TEST(SlotFilesReal, WritesTheBytesToAnExistingFileOnly)
{
    QTemporaryDir dir;
    const QString power = dir.filePath(QStringLiteral("power"));
    {
        QFile file(power);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("1\n"), 2);
    }
    const SlotFiles real = realSlotFiles();
    real.write(QFile::encodeName(power), QByteArray(POWER_OFF_BYTES));
    QFile file(power);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("0\n"));

    // A slot folder without a power file: nothing is created, nothing is said.
    const QString missing = dir.filePath(QStringLiteral("gone/power"));
    real.write(QFile::encodeName(missing), QByteArray(POWER_OFF_BYTES));
    real.write(QFile::encodeName(dir.filePath(QStringLiteral("power2"))), QByteArray(POWER_OFF_BYTES));
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("power2"))));
}

} // namespace
