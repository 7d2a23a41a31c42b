// The guard of simulated trees: which paths it judges to lie on the kernel's
// file systems (by statfs alone; nothing is ever written there), and removal
// that leaves what a link leads to.
#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/sim_files.h"
#include "tests/support/sim_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using simcard::kernelFileSystemOf;
using simcard::kernelFolderOf;
using simcard::onKernelFileSystem;
using simcard::SimTree;
using testing_support::TempFolder;

// True only when statfs succeeds on `path` and the file-system type it reports equals `magic`; the
// kernel-file-system tests skip rather than fail when /sys or /proc is not mounted that way, since
// their expectations would not hold there.
bool mountedAs(const char* path, uint32_t magic)
{
    struct statfs s {};
    return ::statfs(path, &s) == 0 && static_cast<uint32_t>(s.f_type) == magic;
}

// Enough ".." to climb from any temporary folder up to "/".
std::string upToRoot(const TempFolder& temp)
{
    // Starts from a name that does not exist, so the result also checks that a missing component
    // followed by ".." resolves; a ".." at "/" stays at "/", so climbing too far is harmless.
    std::string path = temp / "missing";
    for (int i = 0; i < 32; ++i)
        path += "/..";
    return path;
}

// Every spelling below must be judged sysfs: trailing and doubled slashes, ".." inside, names
// missing below /sys (judged by their nearest existing ancestor), links to /sys, a dangling link
// whose target lies below /sys, and a climb through a missing name.
TEST(OnKernelFileSystem, SysfsWhateverTheSpelling)
{
    if (!mountedAs("/sys", SYSFS_MAGIC))
        GTEST_SKIP() << "/sys is not a sysfs mount here";
    TempFolder temp;
    fs::create_directory_symlink("/sys", temp / "to-sys");
    fs::create_directory_symlink("/sys/no-such-entry", temp / "dangling");
    const std::string paths[] = {
        "/sys",
        "/sys/",
        "//sys",
        "/sys/bus/..",
        "/sys/no-such-entry/deeper",
        temp / "to-sys",
        temp / "to-sys/bus/pci",
        temp / "dangling",
        temp / "dangling/config",
        upToRoot(temp) + "/sys",
        temp / "missing/../to-sys/../to-sys",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(onKernelFileSystem(path));
    }
    // Besides being nonempty, the answer for /sys itself must be exactly the name "sysfs".
    EXPECT_EQ(kernelFileSystemOf("/sys"), "sysfs");
}

TEST(OnKernelFileSystem, ProcfsWhateverTheSpelling)
{
    if (!mountedAs("/proc", PROC_SUPER_MAGIC))
        GTEST_SKIP() << "/proc is not a procfs mount here";
    TempFolder temp;
    fs::create_directory_symlink("/proc", temp / "to-proc");
    // "/proc/self/.." comes back to /proc through the self link, and the last entry climbs to "/"
    // from the temporary folder and down again.
    for (const std::string& path :
         {std::string("/proc"), std::string("/proc/self/.."), std::string("//proc/"),
          std::string("/proc/no-such-entry"), temp / "to-proc", upToRoot(temp) + "/proc/self"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(onKernelFileSystem(path));
    }
    EXPECT_EQ(kernelFileSystemOf("/proc"), "procfs");
}

TEST(OnKernelFileSystem, TemporaryFoldersAreNot)
{
    TempFolder temp;
    fs::create_directory(temp / "folder");
    fs::create_directory_symlink(temp / "folder", temp / "to-folder");
    // Neither the temporary folder, missing names below it, nor links within it may be taken for a
    // kernel file system: the answer is false and the name empty, so a tree may be built there.
    for (const std::string& path : {temp.path(), temp / "folder", temp / "missing", temp / "missing/deeper/still",
                                    temp / "to-folder", temp / "missing/../folder"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(onKernelFileSystem(path));
        EXPECT_EQ(kernelFileSystemOf(path), "");
    }
}

TEST(KernelFolderOf, SysAndProcAndEverythingBelowThem)
{
    // Judged by path alone, with no statfs, so this test never skips: "/system" and "/procfs/x"
    // only share leading characters with a kernel folder, not a whole component, and "/sys/.."
    // resolves to "/".
    const std::pair<const char*, const char*> rows[] = {
        {"/sys", "/sys"},          {"/sys/", "/sys"},  {"//sys/card", "/sys"},     {"/sys/kernel/debug", "/sys"},
        {"/sys/../sys/x", "/sys"}, {"/proc", "/proc"}, {"/proc/self/fd", "/proc"}, {"/", ""},
        {"/sys/..", ""},           {"/system", ""},    {"/procfs/x", ""},          {"/tmp/sys", ""},
        {"/tmp/proc/1", ""},
    };
    for (const auto& [path, folder] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(kernelFolderOf(path), folder);
    }
}

// One case of the planted-entries test: a label for the trace, what to plant, and the fixture call
// that must then throw.
struct PlantRow {
    const char* label;
    // Plants something in the tree's one switch (drive 1 missing), leading to `outside` where it leads anywhere.
    std::function<void(const SimTree& tree, const std::string& outside)> plant;
    std::function<void(SimTree& tree)> call;
};

std::string driveConfig(const SimTree& tree)
{
    // Reached through the devices link, so callers canonicalize it to find the real config file
    // under the host bridge folder.
    return tree.deviceFolder(simcard::switchAddresses(0).drive[0]) + "/config";
}

void relink(const std::string& link, const std::string& target)
{
    // remove_all first, because a folder cannot be turned into a link in place; the link is made
    // outside the code under test.
    fs::remove_all(link);
    fs::create_directory_symlink(target, link);
}

// The fixture's own calls, which every test uses, through entries a test or
// anyone else planted: each fails at once, and nothing outside the tree changes.
TEST(SimTreeJail, CallsThroughPlantedEntriesFailAndLeaveOutsideAlone)
{
    // Drive 0 of switch 0 is present, so this writes byte 0x44 of its config and must reach that
    // config file.
    const auto setStatus = [](SimTree& tree) { tree.setDriveStatus(0, 0, 0x0B); };
    const PlantRow rows[] = {
        {"a drive's folder linked out",
         [](const SimTree& tree, const std::string& outside) {
             relink(tree.deviceFolder(simcard::switchAddresses(0).drive[0]), outside);
         },
         setStatus},
        {"a drive's config linked out by a relative link climbing out",
         [](const SimTree& tree, const std::string& outside) {
             // canonical goes from the devices link to the real config; the relative target climbs
             // from that config's folder to outside/config, so only following links would leave
             // the tree.
             const std::string config = fs::canonical(driveConfig(tree)).string();
             fs::remove(config);
             fs::create_symlink(fs::path(outside + "/config").lexically_relative(fs::path(config).parent_path()),
                                config);
         },
         setStatus},
        {"a drive's config that is a device node",
         [](const SimTree& tree, const std::string&) {
             const std::string config = fs::canonical(driveConfig(tree)).string();
             fs::remove(config);
             // The kernel's null device: a write that got through would harm nothing.
             ASSERT_EQ(::mknod(config.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
         },
         setStatus},
        {"resource0 a FIFO",
         [](const SimTree& tree, const std::string&) {
             // resource0 of the upstream port holds the LED word; opening a FIFO for reading with
             // no writer blocks, so ledWord must refuse the entry instead of reading it.
             const std::string bar = tree.deviceFolder(simcard::switchAddresses(0).upstream) + "/resource0";
             fs::remove(bar);
             ASSERT_EQ(::mkfifo(bar.c_str(), 0600), 0);
         },
         [](SimTree& tree) { (void)tree.ledWord(0); }},
        {"the slots folder linked out",
         [](const SimTree& tree, const std::string& outside) { relink(tree.root() + "/bus/pci/slots", outside); },
         [](SimTree& tree) { (void)tree.addSwitch(); }},
        {"the drive's port folder linked out by a relative link",
         [](const SimTree& tree, const std::string&) {
             // Drive 1 is missing, so setDriveStatus(0, 1, ...) would make a new drive folder
             // inside this port folder. The link climbs one "../" per folder between the root and
             // the port's parent, which reaches the root, then one more to the tree's sibling
             // "outside".
             const std::string port =
                 fs::canonical(tree.deviceFolder(simcard::switchAddresses(0).downstream[1])).string();
             std::string climb;
             for (const fs::path& part : fs::path(port).lexically_relative(tree.root()).parent_path())
                 climb += part.empty() ? "" : "../";
             relink(port, climb + "../outside");
         },
         [](SimTree& tree) { tree.setDriveStatus(0, 1, 0x08); }},
    };
    // Each row gets a fresh temporary folder and tree, so no planting carries over to the next
    // row.
    for (const PlantRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder temp;
        SimTree tree(temp / "tree", 0);
        simcard::SwitchSpec spec;
        spec.drives[1].present = false;
        tree.addSwitch(spec);
        const std::string outside = temp / "outside";
        fs::create_directory(outside);
        // 256 bytes reach past config offset 0x44, so a status byte written through a planted link
        // would land inside this file and show up in the snapshot.
        std::ofstream(outside + "/config", std::ios::binary) << std::string(256, 'k');
        row.plant(tree, outside);
        // Taken after planting, so only changes made by the fixture call count.
        const testing_support::Snapshot before = testing_support::snapshot(outside);

        // Refusing matters as much as leaving outside alone: the call must throw runtime_error.
        EXPECT_THROW(row.call(tree), std::runtime_error);
        EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(outside)), "");
    }
}

// As the real-kernel test does with the guest's slots, but with a folder of ours.
TEST(SimTreeRemoval, RemovesALinkNotWhatItLeadsTo)
{
    // A default SimTree owns its root, so its destructor runs removeTree(".") and rmdir; with
    // slots swapped for a link to outside, the whole tree must go while outside's slot-like power
    // file stays as it was.
    TempFolder temp;
    const std::string outside = temp / "outside";
    fs::create_directories(outside + "/100");
    std::ofstream(outside + "/100/power") << "1\n";
    const testing_support::Snapshot before = testing_support::snapshot(outside);
    std::string root;
    {
        simcard::SimTree tree;
        tree.addSwitch();
        root = tree.root();
        fs::remove_all(root + "/bus/pci/slots");
        fs::create_directory_symlink(outside, root + "/bus/pci/slots");
    }
    // symlink_status, so that a root left behind as a link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(outside)), "");
}

TEST(SimFiles, RemoveTreeNeverFollowsALink)
{
    TempFolder temp;
    fs::create_directories(temp / "kept/inner");
    std::ofstream(temp / "kept/inner/file") << "keep me\n";
    fs::create_directories(temp / "gone/sub");
    // A link to a folder deep inside and a link to a file at the top: both must go as links, with
    // kept and its file unchanged.
    fs::create_directory_symlink(temp / "kept", temp / "gone/sub/to-kept");
    fs::create_symlink(temp / "kept/inner/file", temp / "gone/to-file");
    const testing_support::Snapshot before = testing_support::snapshot(temp / "kept");

    // The TreeFolder's root is the temporary folder itself; removeTree is given the relative name.
    simcard::TreeFolder(temp.path()).removeTree("gone");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "gone")));
    EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(temp / "kept")), "");
}

} // namespace
