// The guard of simulated trees: which paths it judges to lie on the kernel's
// file systems (by statfs alone; nothing is ever written there), and removal
// that leaves what a link leads to.
#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/statfs.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sim_files.h"
#include "tests/support/sim_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using simcard::kernelFileSystemOf;
using simcard::onKernelFileSystem;
using testing_support::TempFolder;

bool mountedAs(const char* path, uint32_t magic)
{
    struct statfs s {};
    return ::statfs(path, &s) == 0 && static_cast<uint32_t>(s.f_type) == magic;
}

// Enough ".." to climb from any temporary folder up to "/".
std::string upToRoot(const TempFolder& temp)
{
    std::string path = temp / "missing";
    for (int i = 0; i < 32; ++i)
        path += "/..";
    return path;
}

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
    EXPECT_EQ(kernelFileSystemOf("/sys"), "sysfs");
}

TEST(OnKernelFileSystem, ProcfsWhateverTheSpelling)
{
    if (!mountedAs("/proc", PROC_SUPER_MAGIC))
        GTEST_SKIP() << "/proc is not a procfs mount here";
    TempFolder temp;
    fs::create_directory_symlink("/proc", temp / "to-proc");
    for (const std::string& path : {std::string("/proc"), std::string("/proc/self/.."), std::string("//proc/"),
                                    std::string("/proc/no-such-entry"), temp / "to-proc",
                                    upToRoot(temp) + "/proc/self"}) {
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
    for (const std::string& path : {temp.path(), temp / "folder", temp / "missing", temp / "missing/deeper/still",
                                    temp / "to-folder", temp / "missing/../folder"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(onKernelFileSystem(path));
        EXPECT_EQ(kernelFileSystemOf(path), "");
    }
}

// As the real-kernel test does with the guest's slots, but with a folder of ours.
TEST(SimTreeRemoval, RemovesALinkNotWhatItLeadsTo)
{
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
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(outside)), "");
}

TEST(SimFiles, RemoveTreeNeverFollowsALink)
{
    TempFolder temp;
    fs::create_directories(temp / "kept/inner");
    std::ofstream(temp / "kept/inner/file") << "keep me\n";
    fs::create_directories(temp / "gone/sub");
    fs::create_directory_symlink(temp / "kept", temp / "gone/sub/to-kept");
    fs::create_symlink(temp / "kept/inner/file", temp / "gone/to-file");
    const testing_support::Snapshot before = testing_support::snapshot(temp / "kept");

    simcard::removeTree(temp / "gone");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "gone")));
    EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(temp / "kept")), "");
}

} // namespace
