// The panel's real Eject on hostile cards: whatever stands in for a slot's
// power file, its address file or the slots folder, the Eject ends, writes
// nothing inside the card or outside it, and shows no removal after a failed
// power-off.
#include <QDir>
#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/panel/panel_fixture.h"
#include "tests/support/hostile_table.h"
#include "tests/support/sim_tree.h"
#include "tests/support/tree_snapshot.h"

namespace {

using testing_support::Hostile;
using testing_support::HostileEntry;
using testing_support::HostileKind;

// Every process below `root`, found through /proc.
std::vector<pid_t> descendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos)
                continue;
            // After the name: the state, then the parent.
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &parent) == 2)
                children.emplace(parent, pid);
        }
        (void)::closedir(proc);
    }
    std::vector<pid_t> found = {root};
    for (size_t i = 0; i < found.size(); ++i) {
        const auto range = children.equal_range(found[i]);
        for (auto it = range.first; it != range.second; ++it)
            found.push_back(it->second);
    }
    found.erase(found.begin());
    return found;
}

// Bounds an in-process action in time: past its limit it kills every process
// the action started, so that a wait for one returns; an action that still
// does not return ends the test program.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit) : thread_([this, limit] { watch(limit); }) {}
    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    bool passed() const { return passed_; }

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.wait_for(lock, limit, [this] { return done_; }))
            return;
        passed_ = true;
        for (int round = 0; round < 25; ++round) {
            for (const pid_t pid : descendants(::getpid()))
                (void)::kill(pid, SIGKILL);
            if (ended_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; }))
                return;
        }
        std::fputs("the Eject did not end within its time, even with its processes killed\n", stderr);
        std::_Exit(1);
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

enum class Outcome {
    PowerOffFails, // the slot is found, its power write refused: no removal display
    NoSlot,        // the listing names no slot of the drive: the removal display as always
};

struct Target {
    const char* name;
    std::string (*path)(const simcard::SimTree&);
    bool nodesOnly; // only device nodes and FIFOs: a link there leads to a text, not a write
    Outcome (*outcome)(Hostile);
};

Outcome alwaysFails(Hostile)
{
    return Outcome::PowerOffFails;
}
Outcome noSlot(Hostile)
{
    return Outcome::NoSlot;
}
// Reached through a link or a mount, the slots are listed and their power refused.
Outcome slotsFolder(Hostile kind)
{
    const bool reached = kind == Hostile::AbsoluteLink || kind == Hostile::RelativeLink || kind == Hostile::BindMount;
    return reached ? Outcome::PowerOffFails : Outcome::NoSlot;
}

const Target TARGETS[] = {
    {"Power", [](const simcard::SimTree& t) { return t.slotFolder(0, 0) + "/power"; }, false, alwaysFails},
    {"SlotsFolder", [](const simcard::SimTree& t) { return t.root() + "/bus/pci/slots"; }, false, slotsFolder},
    {"Address", [](const simcard::SimTree& t) { return t.slotFolder(0, 0) + "/address"; }, true, noSlot},
};

void PrintTo(const Target& t, std::ostream* out)
{
    *out << t.name;
}

using Row = std::tuple<HostileKind, Target>;

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const Target& target : TARGETS)
        for (const HostileKind& kind : testing_support::HOSTILE_KINDS) {
            const bool node =
                kind.kind == Hostile::CharDevice || kind.kind == Hostile::BlockDevice || kind.kind == Hostile::Fifo;
            if (node || !target.nodesOnly)
                all.emplace_back(kind, target);
        }
    return all;
}

std::string runs(const FakeTool& tool)
{
    return tool.runs().join(QStringLiteral(", ")).toStdString();
}

class PanelEjectHostile : public testing::TestWithParam<Row> {};

TEST_P(PanelEjectHostile, EndsWritesNothingAndShowsNoRemovalAfterAFailedPowerOff)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("slotlamp"))) << "run from the folder that holds slotlamp";
    const auto& [kind, target] = GetParam();
    simcard::SimTree tree;
    simcard::SwitchSpec card;
    card.drives[0].status = 0x0B;
    card.drives[1].status = 0x0B;
    card.ledWord = 0x51040200;
    tree.addSwitch(card);
    HostileEntry hostile(target.path(tree), kind.kind);
    if (!hostile.unavailable().empty())
        GTEST_SKIP() << hostile.unavailable();
    // The power write is this process's own: the mount must be here, made before any thread.
    ASSERT_EQ(hostile.mountHere(), "");
    const testing_support::Snapshot before = testing_support::snapshot(tree.root());
    EnvironmentVariable root("PLXPCI_SYSFS_ROOT", QByteArray::fromStdString(tree.root()));
    FakeTool tool(QDir::current().absoluteFilePath(QStringLiteral("slotlamp")));
    WorkingFolder inside(tool.folder());

    QStringList log;
    bool late = false;
    {
        const Deadline deadline(std::chrono::seconds(10));
        MainWindow window;
        click(window, "pushButton_p0Eject");
        log = logText(window).split(QLatin1Char('\n'));
        late = deadline.passed();
    }

    EXPECT_FALSE(late);
    EXPECT_EQ(hostile.outsideChanges(), "");
    EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(tree.root())), "");
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.front(), QStringLiteral("*Eject NVMe Port0"));
    EXPECT_EQ(log.back(), QStringLiteral("*Done."));
    if (target.outcome(kind.kind) == Outcome::PowerOffFails) {
        const QString power = QString::fromStdString(tree.slotFolder(0, 0) + "/power");
        const std::string text = log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("error:slot power off fail!")).size(), 1) << text;
        EXPECT_NE(text.find(power.toStdString()), std::string::npos) << text;
        EXPECT_EQ(runs(tool), "z z, 0 z");
    } else {
        EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(), "*Eject NVMe Port0\n*Done.");
        EXPECT_EQ(runs(tool), "z z, 0 z, 0 h");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PanelEjectHostile, testing::ValuesIn(rows()), testing_support::HostileCaseName());

} // namespace
