// slotkeeper.exe and PlxApi720.dll under Wine: run by hand, and as the service
// ZARNCO_ORVANTA under Wine's service control manager, on simulated cards
// that the tests change from Linux while the service runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_tree.h"
#include "tests/windows/wine_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using winetest::WineSession;

namespace {

const std::string WINDOWS_BIN = ORVANTA_WINDOWS_BIN;
const std::string WORK = ORVANTA_WINE_WORK;
const std::string TREE = WORK + "/tree";
const char* const SERVICE = "ZARNCO_ORVANTA";

std::string keeperProgram()
{
    return WINDOWS_BIN + "/slotkeeper.exe";
}
std::string probeProgram()
{
    return WINDOWS_BIN + "/plx_probe.exe";
}

// Polls `done` every 20 ms until it holds or `timeout` has passed.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What `sc query` says of a field, such as "STATE" or "WIN32_EXIT_CODE":
// the words after its colon.
std::string queryField(const std::string& output, const std::string& field)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, colon;
        if (words >> name >> colon && name == field && colon == ":") {
            std::string rest, word;
            while (words >> word)
                rest += (rest.empty() ? "" : " ") + word;
            return rest;
        }
    }
    return "";
}

class SlotkeeperUnderWine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (WINDOWS_BIN.empty() || !fs::exists(keeperProgram()) || !fs::exists(WINDOWS_BIN + "/PlxApi720.dll") ||
            !fs::exists(WINDOWS_BIN + "/dbwin_monitor.exe") || !fs::exists(probeProgram()))
            return;
        try {
            fs::create_directories(TREE);
            session_ = new WineSession(WORK, {{"PLXPCI_SYSFS_ROOT", WineSession::windowsPath(TREE)}},
                                       WINDOWS_BIN + "/dbwin_monitor.exe");
        } catch (const std::exception& e) {
            setupError_ = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override
    {
        if (!session_ && setupError_.empty())
            GTEST_SKIP() << "No Windows build of slotkeeper at \"" << WINDOWS_BIN
                         << "\": configure with -DORVANTA_WINDOWS_BIN=<Windows build>/bin (scripts/test.sh does).";
        ASSERT_TRUE(session_) << "Wine session not set up: " << setupError_;
        fs::remove_all(TREE);
        tree_ = std::make_unique<simcard::SimTree>(TREE, 0);
        textsBefore_ = session_->debugTexts().size();
    }

    void TearDown() override
    {
        // Leave no service behind for the next test, whatever happened in this one.
        if (session_ && created_) {
            (void)session_->wine({"sc", "stop", SERVICE});
            (void)eventually([&] { return state() == "1 STOPPED"; }, 10s);
            (void)session_->wine({"sc", "delete", SERVICE});
        }
    }

    simcard::SimTree& tree() { return *tree_; }

    // The texts caught since the test began, once there are at least `count`.
    Texts newTexts(size_t count)
    {
        Texts texts;
        (void)eventually(
            [&] {
                const Texts all = session_->debugTexts();
                texts.assign(all.begin() + static_cast<std::ptrdiff_t>(textsBefore_), all.end());
                return texts.size() >= count;
            },
            10s);
        return texts;
    }

    std::string query(const std::string& field)
    {
        return queryField(session_->wine({"sc", "query", SERVICE}).output, field);
    }
    std::string state() { return query("STATE"); }

    void createAndStart()
    {
        const winetest::RunResult created =
            session_->wine({"sc", "create", SERVICE, "binPath=", WineSession::windowsPath(keeperProgram())});
        ASSERT_EQ(created.exitStatus, 0) << created.output;
        created_ = true;
        const winetest::RunResult started = session_->wine({"sc", "start", SERVICE});
        ASSERT_EQ(started.exitStatus, 0) << started.output;
        ASSERT_TRUE(eventually([&] { return state() == "4 RUNNING"; }, 10s)) << "state: " << state();
    }

    void stopAndDelete()
    {
        const winetest::RunResult stopped = session_->wine({"sc", "stop", SERVICE});
        EXPECT_EQ(stopped.exitStatus, 0) << stopped.output;
        // sc stop answers while the service is still stop pending.
        ASSERT_TRUE(eventually([&] { return state() == "1 STOPPED"; }, 10s)) << "state: " << state();
        EXPECT_EQ(query("WIN32_EXIT_CODE"), "0 (0x0)");
        EXPECT_TRUE(eventually([&] { return !keeperRunning(); }, 10s)) << "slotkeeper.exe is still running";
        const winetest::RunResult deleted = session_->wine({"sc", "delete", SERVICE});
        EXPECT_EQ(deleted.exitStatus, 0) << deleted.output;
        created_ = false;
    }

    // Whether a slotkeeper.exe of this session's prefix still runs.
    bool keeperRunning() const
    {
        const std::string ownPrefix = "WINEPREFIX=" + session_->prefix();
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string command = readWhole(entry.path() / "cmdline");
            if (command.find("slotkeeper.exe") == std::string::npos)
                continue;
            std::string environment = readWhole(entry.path() / "environ");
            for (char& c : environment)
                if (c == '\0')
                    c = '\n';
            if (("\n" + environment).find("\n" + ownPrefix + "\n") != std::string::npos)
                return true;
        }
        return false;
    }

    static WineSession* session_;
    static std::string setupError_;

private:
    std::unique_ptr<simcard::SimTree> tree_;
    size_t textsBefore_ = 0;
    bool created_ = false;
};

WineSession* SlotkeeperUnderWine::session_ = nullptr;
std::string SlotkeeperUnderWine::setupError_;

uint8_t driveCode(uint32_t word, int drive)
{
    return static_cast<uint8_t>(word >> (drive == 0 ? 8 : 16));
}

// The codes a drive's byte of the LED word has shown, each change once.
class CodeHistory {
public:
    void see(uint8_t code)
    {
        if (codes_.empty() || codes_.back() != code)
            codes_.push_back(code);
    }
    const std::vector<int>& codes() const { return codes_; }

private:
    std::vector<int> codes_;
};

TEST_F(SlotkeeperUnderWine, DeviceLayerWritesReachTheTreeWhileTheSwitchIsOpen)
{
    tree().addSwitch();
    const std::string marker = WORK + "/held";
    fs::remove(marker);
    winetest::RunResult probe;
    std::thread holder([&] {
        probe = session_->wine({probeProgram(), "hold", "2b8", "51020300", WineSession::windowsPath(marker)});
    });
    // The probe keeps the switch open while the marker exists.
    const bool held = eventually([&] { return fs::exists(marker); }, 10s);
    const uint32_t seen = tree().ledWord(0);
    fs::remove(marker);
    holder.join();

    ASSERT_TRUE(held) << probe.output;
    EXPECT_EQ(seen, 0x51020300u);
    EXPECT_EQ(probe.exitStatus, 0) << probe.output;
}

TEST_F(SlotkeeperUnderWine, DeviceLayerFindsNoSwitchWithoutARoot)
{
    // A card at C:\ would be found if a missing root fell back to the current drive.
    const std::string driveC = session_->prefix() + "/drive_c";
    ASSERT_FALSE(fs::exists(driveC + "/bus") || fs::exists(driveC + "/devices"));
    {
        simcard::SimTree onDriveC(driveC, 0);
        onDriveC.addSwitch();
    }
    const winetest::RunResult probe = session_->wine({probeProgram(), "no-root"});
    fs::remove_all(driveC + "/bus");
    fs::remove_all(driveC + "/devices");

    EXPECT_EQ(probe.exitStatus, 0) << probe.output;
}

TEST_F(SlotkeeperUnderWine, ByHandRunSetsEveryStartPatternThenEndsWith1063)
{
    simcard::SwitchSpec spec;
    spec.drives[0].status = 0x08;
    spec.drives[1].status = 0x0B;
    spec.ledWord = 0xAB0402FF;
    tree().addSwitch(spec);
    // The dispatcher's failure otherwise comes only after a wait of 10 s.
    const winetest::RunResult allowed =
        session_->wine({"reg", "add", R"(HKLM\System\CurrentControlSet\Control\ServiceCurrent)", "/ve", "/t",
                        "REG_DWORD", "/d", "100000", "/f"});
    ASSERT_EQ(allowed.exitStatus, 0) << allowed.output;

    const winetest::RunResult run = session_->wine({keeperProgram()}, 30s);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, 1063 % 256) << run.output;
    EXPECT_EQ(newTexts(2), (Texts{"  03  00  00 08", "  04  00  00 0b"}));
    // Drive 0 active: pattern a; drive 1 ready for removal: pattern f.
    EXPECT_EQ(tree().ledWord(0), 0x51060000u);
    EXPECT_EQ(tree().triggerWord(0), 0x86033u);
}

TEST_F(SlotkeeperUnderWine, ServiceFollowsItsDrivesUntilStopped)
{
    simcard::SwitchSpec spec;
    spec.drives[0].status = 0x08;
    spec.drives[1].status = 0x08;
    tree().addSwitch(spec);

    createAndStart();
    EXPECT_EQ(newTexts(2), (Texts{"  03  00  00 08", "  04  00  00 08"}));
    ASSERT_EQ(tree().ledWord(0), 0x51000000u);

    // Drive 0 is made ready for removal; drive 1 is pulled and its link goes down.
    tree().setDriveStatus(0, 0, 0x0B);
    tree().setPortStatus(0, 1, 0);
    tree().removeDrive(0, 1);
    CodeHistory drive0, drive1;
    bool linkBack = false;
    const bool done = eventually(
        [&] {
            const uint32_t word = tree().ledWord(0);
            drive0.see(driveCode(word, 0));
            drive1.see(driveCode(word, 1));
            // Once the empty slot shows g, a link comes up on its port.
            if (!linkBack && drive1.codes() == std::vector<int>{0, 7}) {
                tree().setPortStatus(0, 1, simcard::LINK_UP_PORT_STATUS);
                linkBack = true;
            }
            return drive0.codes().size() >= 5 && drive1.codes().size() >= 3;
        },
        20s);
    EXPECT_TRUE(done);
    // Removal display: b, d, f, then code 7.
    EXPECT_EQ(drive0.codes(), (std::vector<int>{0, 1, 3, 6, 7}));
    // The vanished drive's slot gets g; with a link on its port, a.
    EXPECT_EQ(drive1.codes(), (std::vector<int>{0, 7, 0}));

    stopAndDelete();
}

TEST_F(SlotkeeperUnderWine, ServiceWithoutSwitchTellsWhatItCannotFind)
{
    createAndStart();
    const Texts expected{
        "Service ZARNCO_ORVANTA failed to find device.",
        "Service ZARNCO_ORVANTA failed to open device.",
        "Service ZARNCO_ORVANTA failed to detect device.",
        "Service ZARNCO_ORVANTA failed to open device.",
    };
    EXPECT_EQ(newTexts(4), expected);

    stopAndDelete();
    // Running without slots, it only slept and tested its stop event.
    EXPECT_EQ(newTexts(4), expected);
}

} // namespace
