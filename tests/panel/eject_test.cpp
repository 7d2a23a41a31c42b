// Eject: the scan of the slot listing, the action's runs and log lines with a
// stand-in tool, where the slot files lie, whole ejects with the real slot
// files on simulated cards (under plain and odd roots, and with slot files
// that a power-off or the listing cannot go through), and the real power
// write on a file of our own.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "panel/process1.h"
#include "panel/slot_files.h"
#include "panel/slot_scan.h"
#include "plx/os_files.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/sim_tree.h"

namespace {

// --- the scan ---

struct ScanCase {
    const char* what;
    const char* listing;
    const char* driveReport;
    const char* slotDirectory; // null: no match
    int foreignLines;
    const char* slotPrefix = "/sys/bus/pci/slots/";
};

// Cases show by what they are.
template <typename Case>
void printCase(const Case& c, std::ostream* out)
{
    *out << c.what;
}
void PrintTo(const ScanCase& c, std::ostream* out)
{
    printCase(c, out);
}

class SlotScanCases : public testing::TestWithParam<ScanCase> {};

TEST_P(SlotScanCases, FindsTheFirstDomainZeroSlotOnTheWholeBus)
{
    const ScanCase& c = GetParam();
    const SlotScan scan = scanSlotListing(QByteArray(c.listing), QByteArray(c.driveReport), QByteArray(c.slotPrefix));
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
    {"an empty report and a listing that ends right after an infix", "/sys/bus/pci/slots/3/address:0000:", "", nullptr,
     0},
    {"a listing that ends one character after an infix", "/sys/bus/pci/slots/3/address:0000:0", "00 00\n", nullptr, 0},
    {"a report of one character", "/sys/bus/pci/slots/3/address:0000:0\n", "0", nullptr, 0},
    {"a failure text instead of a report", "/sys/bus/pci/slots/3/address:0000:03:00\n",
     "\nCould not open ORVANTA_DUO device. ZARN Inc.!", nullptr, 0},
    {"upper and lower case differ", "/sys/bus/pci/slots/3/address:0000:0a:00\n", "0A 08\n", nullptr, 0},
    {"a slot directory with a longer name", "/sys/bus/pci/slots/0-1/address:0000:0a:00\n", "0a 08\n",
     "/sys/bus/pci/slots/0-1", 0},
    {"slots under a simulated root", "/tmp/a b/bus/pci/slots/100/address:0000:03:00\n", "03 08\n",
     "/tmp/a b/bus/pci/slots/100", 0, "/tmp/a b/bus/pci/slots/"},
    {"lines of the kernel's slots do not count under a simulated root",
     "/sys/bus/pci/slots/3/address:0000:03:00\n/tmp/card/bus/pci/slots/100/address:0000:03:00\n", "03 08\n",
     "/tmp/card/bus/pci/slots/100", 0, "/tmp/card/bus/pci/slots/"},
    // What an address file's text may hold names no slot: only a line's start does.
    {"a slot line in an address text, after a foreign address",
     "/sys/bus/pci/slots/1/address:x /sys/bus/pci/slots/../../../tmp/x/address:0000:03:00\n", "03 08\n", nullptr, 1},
    {"a second address in an address text",
     "/sys/bus/pci/slots/1/address:/sys/bus/pci/slots/../../x/address:0000:03:00\n"
     "/sys/bus/pci/slots/3/address:0000:03:00\n",
     "03 08\n", "/sys/bus/pci/slots/3", 1},
    {"a prefix that does not start its line", "x/sys/bus/pci/slots/3/address:0000:03:00\n", "03 08\n", nullptr, 0},
    {"a slot name that is not one folder",
     "/sys/bus/pci/slots/../address:0000:03:00\n/sys/bus/pci/slots/a/b/address:0000:03:00\n"
     "/sys/bus/pci/slots//address:0000:03:00\n",
     "03 08\n", nullptr, 3},
    {"a slot line without an address", "/sys/bus/pci/slots/7\n/sys/bus/pci/slots/3/address:0000:03:00\n", "03 08\n",
     "/sys/bus/pci/slots/3", 1},
    {"a root that holds a line feed", "/tmp/a\nb/bus/pci/slots/100/address:0000:03:00\n", "03 08\n",
     "/tmp/a\nb/bus/pci/slots/100", 0, "/tmp/a\nb/bus/pci/slots/"},
};

INSTANTIATE_TEST_SUITE_P(Listings, SlotScanCases, testing::ValuesIn(SCAN_CASES));

// --- the action, with a stand-in tool ---

struct EjectCase {
    const char* what;
    int drive;
    const char* driveReport;
    const char* listing;
    QStringList log;
    const char* powerFile; // null: nothing written
};

void PrintTo(const EjectCase& c, std::ostream* out)
{
    printCase(c, out);
}

class PanelEject : public testing::TestWithParam<EjectCase> {};

const char FOREIGN_THEN_MATCH[] = "/sys/bus/pci/slots/9/address:0001:03:00\n"
                                  "/sys/bus/pci/slots/2/address:0000:02:00\n"
                                  "/sys/bus/pci/slots/3/address:0000:03:00\n"
                                  "/sys/bus/pci/slots/4/address:0000:04:00\n"
                                  "/sys/bus/pci/slots/5/address:0000:03:00\n";

TEST_P(PanelEject, LogsPowersTheSlotOffAndPlaysTheRemovalPattern)
{
    const EjectCase& c = GetParam();
    const QByteArray id = QByteArray::number(c.drive);
    EnvironmentVariable kernelRoot("PLXPCI_SYSFS_ROOT");
    FakeTool tool;
    tool.answer("z", "z", "55\n");
    tool.answer(id.constData(), "z", c.driveReport);
    WorkingFolder inside(tool.folder());
    FakeSlotFiles files;
    files.listing = c.listing;
    files.tool = &tool;
    auto window = makeWindow(files);
    EnabledChanges recorder(*window,
                            std::vector<const char*>(std::begin(DRIVE_CONTROL_NAMES), std::end(DRIVE_CONTROL_NAMES)));
    startSleeperOnProcess1();

    click(*window, c.drive == 0 ? "pushButton_p0Eject" : "pushButton_p1Eject");

    EXPECT_EQ(logText(*window).split(QLatin1Char('\n')), c.log);
    const QString n = QString::number(c.drive);
    EXPECT_EQ(tool.runs(), (QStringList{"z z", n + " z", n + " h"}));
    // The listing comes after the drive report, on the action's own process.
    EXPECT_EQ(files.listings, 1);
    EXPECT_EQ(files.listedRoot, QByteArray("/sys"));
    EXPECT_EQ(files.runsAtListing, (QStringList{"z z", n + " z"}));
    EXPECT_FALSE(files.listedOnProcess1);
    if (c.powerFile) {
        ASSERT_EQ(files.writes.size(), 1u);
        EXPECT_EQ(files.writes[0].root, QByteArray("/sys"));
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
    testing::Values(
        EjectCase{
            "drive 0", 0, "03 0b\n", FOREIGN_THEN_MATCH, {PORT0, SEARCH_FAIL, DONE}, "/sys/bus/pci/slots/3/power"},
        EjectCase{
            "drive 1", 1, "04 0b\n", FOREIGN_THEN_MATCH, {PORT1, SEARCH_FAIL, DONE}, "/sys/bus/pci/slots/4/power"},
        EjectCase{"no hot-plug slots", 0, "03 0b\n", "", {PORT0, DONE}, nullptr},
        EjectCase{"an empty drive report", 1, "", "/sys/bus/pci/slots/3/address:0000:", {PORT1, DONE}, nullptr}));

// --- where the slot files lie ---

struct RootCase {
    const char* what;
    const char* variable; // null: unset
    const char* root;
    QStringList listingArguments;
};

void PrintTo(const RootCase& c, std::ostream* out)
{
    printCase(c, out);
}

class SlotFilesUnderRoot : public testing::TestWithParam<RootCase> {};

TEST_P(SlotFilesUnderRoot, FollowTheDeviceLayersRoot)
{
    const RootCase& c = GetParam();
    const std::unique_ptr<EnvironmentVariable> variable =
        c.variable ? std::make_unique<EnvironmentVariable>("PLXPCI_SYSFS_ROOT", QByteArray(c.variable))
                   : std::make_unique<EnvironmentVariable>("PLXPCI_SYSFS_ROOT");
    const QByteArray root = slotSysfsRoot();
    EXPECT_EQ(root, QByteArray(c.root));
    EXPECT_EQ(slotPrefix(root), QByteArray(c.root) + "/bus/pci/slots/");
    EXPECT_EQ(slotListingArguments(root), c.listingArguments);
}

const QStringList KERNEL_LISTING = {QStringLiteral("-c"),
                                    QStringLiteral("find /sys/devices | egrep -H '.*' /sys/bus/pci/slots/*/address")};

INSTANTIATE_TEST_SUITE_P(
    Roots, SlotFilesUnderRoot,
    testing::Values(RootCase{"unset", nullptr, "/sys", KERNEL_LISTING}, RootCase{"empty", "", "/sys", KERNEL_LISTING},
                    RootCase{"the kernel's own", "/sys", "/sys", KERNEL_LISTING},
                    RootCase{"a simulated tree",
                             "/tmp/card $(x)",
                             "/tmp/card $(x)",
                             {QStringLiteral("-c"),
                              QStringLiteral("find \"$PLXPCI_SYSFS_ROOT\"/devices | egrep -D skip -H '.*' -- "
                                             "\"$PLXPCI_SYSFS_ROOT\"/bus/pci/slots/*/address")}}));

// --- whole ejects with the real slot files on simulated cards ---

// A card with both drives ready for removal in the folder `name` of a fresh
// temporary folder, its first switch on `firstBus`, with PLXPCI_SYSFS_ROOT
// naming it while the object lives.
// Each test gives the window a working folder of its own, so that a command run
// from the root's text would leave its file where the test sees it.
class CardUnderRoot {
public:
    explicit CardUnderRoot(const char* name, uint8_t firstBus = simcard::FIRST_BUS)
        : root_(QFile::encodeName(base_.path()) + "/" + name), tree_(root_.toStdString(), 0, 0, firstBus),
          variable_("PLXPCI_SYSFS_ROOT", root_)
    {
        simcard::SwitchSpec card;
        card.drives[0].status = 0x0B;
        card.drives[1].status = 0x0B;
        card.ledWord = 0x51040200;
        tree_.addSwitch(card);
    }

    simcard::SimTree& tree() { return tree_; }
    QString root() const { return QFile::decodeName(root_); }
    // The folder that holds the card's, outside its root.
    QString outside() const { return base_.path(); }

    // Entries named TRACE anywhere under the card's folder or `workFolder`.
    QStringList traces(const QString& workFolder) const
    {
        QStringList found;
        for (const QString& top : {base_.path(), workFolder}) {
            QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                if (QFileInfo(it.next()).fileName() == QLatin1String(TRACE))
                    found << it.filePath();
        }
        return found;
    }

    // What the odd roots' commands would make, were any of them run.
    static constexpr const char TRACE[] = "ran";

    // Clicks the drive's Eject in a window with its own, real slot files; only
    // that drive's slot goes off. `searchFails`: the log's lines for slots that
    // name no address in domain 0000.
    void eject(int drive, int searchFails = 0)
    {
        {
            MainWindow window;
            click(window, EJECT_BUTTONS[drive]);
            QStringList log = {QString::fromUtf8(EJECT_LINES[drive])};
            for (int i = 0; i < searchFails; ++i)
                log << QStringLiteral("error:search SysBus fail!");
            log << QStringLiteral("*Done.");
            EXPECT_EQ(logText(window), log.join(QLatin1Char('\n')));
        }
        EXPECT_EQ(tree_.slotPower(0, drive), "0\n");
        EXPECT_EQ(tree_.slotPower(0, 1 - drive), "1\n");
    }

private:
    static constexpr const char* EJECT_BUTTONS[] = {"pushButton_p0Eject", "pushButton_p1Eject"};
    static constexpr const char* EJECT_LINES[] = {"*Eject NVMe Port0", "*Eject NVMe Port1"};

    QTemporaryDir base_;
    QByteArray root_;
    simcard::SimTree tree_;
    EnvironmentVariable variable_;
};

// Every power file beside the card's root, and what it holds.
std::map<QString, QByteArray> powerFilesOutside(const CardUnderRoot& card)
{
    const QString root = card.root();
    std::map<QString, QByteArray> files;
    QDirIterator it(card.outside(), {QStringLiteral("power")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(root + QLatin1Char('/')))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files[path] = file.readAll();
    }
    return files;
}

struct CardCase {
    const char* what;
    const char* rootName;
    int drive;
    uint8_t firstBus = simcard::FIRST_BUS;
};

void PrintTo(const CardCase& c, std::ostream* out)
{
    printCase(c, out);
}

// Every character that means something to the shell, once in one root.
const char ALL_ODD[] = "all ' \" $(touch ran) `touch ran` ;touch ran; &touch ran& |touch ran| <ran >ran * ? [";

// The real tool end to end, the removal display and all.
class PanelEjectOnCard : public testing::TestWithParam<CardCase> {};

TEST_P(PanelEjectOnCard, PowersOffTheDrivesSimulatedSlotAndEndsAtCodeSeven)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
    const CardCase& c = GetParam();
    CardUnderRoot card(c.rootName);
    QTemporaryDir work;
    ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("slotlamp")),
                            work.filePath(QStringLiteral("slotlamp"))));
    WorkingFolder inside(work.path());

    card.eject(c.drive);

    const int other = 1 - c.drive;
    const uint32_t word = card.tree().ledWord(0);
    EXPECT_EQ(word >> (8 + 8 * c.drive) & 0xFF, 7u);
    EXPECT_EQ(word >> (8 + 8 * other) & 0xFF, c.drive == 0 ? 4u : 2u);
    EXPECT_EQ(word >> 24, 0x51u);
    EXPECT_EQ(card.traces(work.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Roots, PanelEjectOnCard,
                         testing::Values(CardCase{"a plain root, drive 0", "card", 0},
                                         CardCase{"every odd character, drive 1", ALL_ODD, 1}));

// The real tool for the probe and the drive report; its seven-second removal
// display only noted, so that many roots (and a card on buses with letters) stay quick.
class PanelEjectOddRoots : public testing::TestWithParam<CardCase> {};

TEST_P(PanelEjectOddRoots, WorkLikeAPlainOneAndRunNothing)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
    const CardCase& c = GetParam();
    CardUnderRoot card(c.rootName, c.firstBus);
    FakeTool tool(QDir::current().absoluteFilePath(QStringLiteral("slotlamp")));
    WorkingFolder inside(tool.folder());

    card.eject(c.drive);

    const QString n = QString::number(c.drive);
    EXPECT_EQ(tool.runs(), (QStringList{"z z", n + " z", n + " h"}));
    EXPECT_EQ(card.traces(tool.folder()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Roots, PanelEjectOddRoots,
    testing::Values(CardCase{"blanks", "a  b\tc", 0}, CardCase{"a single quote", "it's", 1},
                    CardCase{"a double quote", "say \"x\"", 0}, CardCase{"a command substitution", "$(touch ran)", 1},
                    CardCase{"backquotes", "`touch ran`", 0}, CardCase{"a semicolon", "x;touch ran;", 1},
                    CardCase{"an ampersand", "x&touch ran&", 0}, CardCase{"a pipe", "x|touch ran|", 1},
                    CardCase{"redirections", "<ran >ran", 0}, CardCase{"a variable", "$HOME", 1},
                    CardCase{"a star", "*", 0}, CardCase{"a question mark", "?", 1},
                    CardCase{"an open bracket", "[", 0}, CardCase{"every one at once", ALL_ODD, 1},
                    CardCase{"a Latin-1 byte", "caf\xe9", 0},
                    CardCase{"a lone continuation byte and an overlong slash", "\x80 \xc0\xaf", 1},
                    // The tool reports bus fd in lower case, as the slot's address names it.
                    CardCase{"a plain root, drive 0 on bus fd", "card", 0, 0xFB}));

// A slot whose address text reads like a second address after a path that
// climbs out of the root, with the folder that path needs beside the address
// file: the Eject stays on the card's own slot lines.
TEST(PanelEjectForgedAddress, PowersOnlyTheDrivesSlotAndNothingOutsideTheRoot)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
    CardUnderRoot card("card");
    const QString forged = card.root() + QStringLiteral("/bus/pci/slots/000");
    // From slots/000/address:d six steps up lead to the folder that holds the card's.
    ASSERT_TRUE(QDir().mkpath(forged + QStringLiteral("/address:d")));
    writeFile(forged + QStringLiteral("/address"), "d/../../../../../../victim/address:0000:03:00\n");
    ASSERT_TRUE(QDir().mkpath(card.outside() + QStringLiteral("/victim")));
    writeFile(card.outside() + QStringLiteral("/victim/power"), "1\n");
    const std::map<QString, QByteArray> outsideBefore = powerFilesOutside(card);
    ASSERT_EQ(outsideBefore.size(), 1u);
    FakeTool tool(QDir::current().absoluteFilePath(QStringLiteral("slotlamp")));
    WorkingFolder inside(tool.folder());

    card.eject(0, 1);

    EXPECT_EQ(powerFilesOutside(card), outsideBefore);
}

// --- slot files that a power-off or the listing cannot go through ---

// Bounds a click that could wait on a FIFO of the card's: past the limit it
// gives every FIFO under the root a reader, kept, and a writer, closed at once
// and again every 100 ms, so that an open or a read waiting on one ends.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& root) : fifos_(fifosUnder(root)), thread_([this] { watch(); }) {}
    ~FifoWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    bool fired() const { return fired_; }

private:
    static constexpr std::chrono::seconds LIMIT{8};

    static std::vector<QByteArray> fifosUnder(const QString& root)
    {
        std::vector<QByteArray> fifos;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            struct stat info {};
            if (::lstat(path.constData(), &info) == 0 && S_ISFIFO(info.st_mode))
                fifos.push_back(path);
        }
        return fifos;
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, LIMIT, [this] { return stopped_; }))
            return;
        fired_ = true;
        std::vector<plx::os::Descriptor> readers;
        for (const QByteArray& fifo : fifos_)
            readers.emplace_back(::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        do {
            for (const QByteArray& fifo : fifos_)
                (void)plx::os::Descriptor(::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; }));
    }

    const std::vector<QByteArray> fifos_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    // Last, so that it starts when the rest is set.
    std::thread thread_;
};

void plantSymlink(const QByteArray& target, const QString& link)
{
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(link).constData()), 0) << link.toStdString();
}

// Each plant gets the card and the power file of the drive's slot.
void removePower(CardUnderRoot&, const QString& power)
{
    ASSERT_TRUE(QFile::remove(power));
}

void folderForPower(CardUnderRoot& card, const QString& power)
{
    removePower(card, power);
    ASSERT_TRUE(QDir().mkdir(power));
}

void fifoForPower(CardUnderRoot& card, const QString& power)
{
    removePower(card, power);
    ASSERT_EQ(::mkfifo(QFile::encodeName(power).constData(), 0600), 0);
}

// A power file outside the card, where a link out of it would lead.
QString outsidePower(CardUnderRoot& card)
{
    const QString folder = card.outside() + QStringLiteral("/elsewhere");
    EXPECT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/power"), "1\n");
    return folder + QStringLiteral("/power");
}

void absoluteLinkOut(CardUnderRoot& card, const QString& power)
{
    removePower(card, power);
    plantSymlink(QFile::encodeName(outsidePower(card)), power);
}

void relativeLinkOut(CardUnderRoot& card, const QString& power)
{
    removePower(card, power);
    const QString target = outsidePower(card);
    // From the slot's folder up through slots, pci, bus and the card's root.
    plantSymlink("../../../../../elsewhere/power", power);
    ASSERT_EQ(QFileInfo(power).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
}

// As a card whose slots folder leads to the kernel's would be.
void slotsFolderLinkedOut(CardUnderRoot& card, const QString&)
{
    const QString folder = card.root() + QStringLiteral("/bus/pci/slots");
    const QString outside = card.outside() + QStringLiteral("/slots");
    ASSERT_TRUE(QDir().rename(folder, outside));
    plantSymlink(QFile::encodeName(outside), folder);
}

// The shell lists slot "0" first.
void fifoAddressFirst(CardUnderRoot& card, const QString&)
{
    const QString slot = card.root() + QStringLiteral("/bus/pci/slots/0");
    ASSERT_TRUE(QDir().mkdir(slot));
    ASSERT_EQ(::mkfifo(QFile::encodeName(slot + QStringLiteral("/address")).constData(), 0600), 0);
}

struct BadSlotCase {
    const char* what;
    int drive;
    void (*plant)(CardUnderRoot& card, const QString& power);
    const char* reason; // why the power-off fails; null: it does not
};

void PrintTo(const BadSlotCase& c, std::ostream* out)
{
    printCase(c, out);
}

// The real tool for the probe and the drive report, its removal display only noted.
class PanelEjectBadSlotFiles : public testing::TestWithParam<BadSlotCase> {};

TEST_P(PanelEjectBadSlotFiles, EndAndPlayTheRemovalOnlyAfterAPowerOff)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
    const BadSlotCase& c = GetParam();
    CardUnderRoot card("card");
    const QString power =
        QFile::decodeName(QByteArray::fromStdString(card.tree().slotFolder(0, c.drive))) + QStringLiteral("/power");
    ASSERT_NO_FATAL_FAILURE(c.plant(card, power));
    const std::map<QString, QByteArray> outsideBefore = powerFilesOutside(card);
    FakeTool tool(QDir::current().absoluteFilePath(QStringLiteral("slotlamp")));
    WorkingFolder inside(tool.folder());

    QString log;
    bool waitedOnAFifo = false;
    {
        const FifoWatchdog watchdog(card.root());
        MainWindow window;
        click(window, c.drive == 0 ? "pushButton_p0Eject" : "pushButton_p1Eject");
        log = logText(window);
        waitedOnAFifo = watchdog.fired();
    }

    EXPECT_FALSE(waitedOnAFifo) << "the Eject waited on a FIFO until the test opened it";
    const QString n = QString::number(c.drive);
    QStringList lines = {c.drive == 0 ? PORT0 : PORT1};
    QStringList runs = {"z z", n + " z"};
    if (c.reason) {
        lines << QStringLiteral("error:slot power off fail! ") + power + QStringLiteral(": ") +
                     QString::fromUtf8(c.reason);
    } else {
        runs << n + " h";
        EXPECT_EQ(card.tree().slotPower(0, c.drive), "0\n");
    }
    lines << DONE;
    EXPECT_EQ(log.split(QLatin1Char('\n')), lines);
    EXPECT_EQ(tool.runs(), runs);
    // By its path, as a user reads it: the tree's own reads never follow the slots folder out of the card.
    QFile other(QFile::decodeName(QByteArray::fromStdString(card.tree().slotFolder(0, 1 - c.drive))) +
                QStringLiteral("/power"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("1\n"));
    EXPECT_EQ(powerFilesOutside(card), outsideBefore);
}

const char LEADS_OUT[] = "leads outside the simulated root or across a mount point";

INSTANTIATE_TEST_SUITE_P(
    SlotFiles, PanelEjectBadSlotFiles,
    testing::Values(BadSlotCase{"no power file", 0, removePower, "No such file or directory"},
                    BadSlotCase{"a folder for power", 1, folderForPower, "Is a directory"},
                    BadSlotCase{"a FIFO for power", 0, fifoForPower, "not a regular file"},
                    BadSlotCase{"an absolute link out for power", 1, absoluteLinkOut, LEADS_OUT},
                    BadSlotCase{"a relative link climbing out for power", 0, relativeLinkOut, LEADS_OUT},
                    BadSlotCase{"the slots folder a link out", 1, slotsFolderLinkedOut, LEADS_OUT},
                    BadSlotCase{"a FIFO address before the drive's slot", 0, fifoAddressFirst, nullptr}));

// --- the real power write, on a file of our own ---

TEST(SlotFilesReal, WritesTheBytesToAnExistingFileOnly)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QString power = dir.filePath(QStringLiteral("power"));
    {
        QFile file(power);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("1\n"), 2);
    }
    const SlotFiles real = realSlotFiles();
    const SlotWrite written = real.write(root, QFile::encodeName(power), QByteArray(POWER_OFF_BYTES));
    EXPECT_TRUE(written.written) << written.reason.constData();
    {
        QFile file(power);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("0\n"));
    }

    // A longer file holds the bytes only afterwards, as after a truncating open.
    writeFile(power, "10\n");
    EXPECT_TRUE(real.write(root, QFile::encodeName(power), QByteArray(POWER_OFF_BYTES)).written);
    QFile file(power);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("0\n"));

    // A slot folder without a power file: nothing is created, and the write says why.
    const QString missing = dir.filePath(QStringLiteral("gone/power"));
    const SlotWrite gone = real.write(root, QFile::encodeName(missing), QByteArray(POWER_OFF_BYTES));
    EXPECT_FALSE(gone.written);
    EXPECT_EQ(gone.reason, QByteArray("No such file or directory"));
    EXPECT_FALSE(
        real.write(root, QFile::encodeName(dir.filePath(QStringLiteral("power2"))), QByteArray(POWER_OFF_BYTES))
            .written);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("power2"))));
}

// Holds the process's file size limit at `bytes`, with the signal for going
// past it ignored, for the life of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &savedAction_), 0);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        (void)::setrlimit(RLIMIT_FSIZE, &saved_);
        (void)::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
};

TEST(SlotFilesReal, SaysWhereTheWriteFallsShort)
{
    QTemporaryDir dir;
    const QString power = dir.filePath(QStringLiteral("power"));
    writeFile(power, "1\n");
    SlotWrite written;
    {
        // Only the first byte of "0\n" goes through.
        const FileSizeLimit limit(1);
        written =
            realSlotFiles().write(QFile::encodeName(dir.path()), QFile::encodeName(power), QByteArray(POWER_OFF_BYTES));
    }
    EXPECT_FALSE(written.written);
    EXPECT_EQ(written.reason, QByteArray("wrote 1 of 2 bytes"));
}

} // namespace
