// The one opener beneath a simulated root, on a machine where files are renamed.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "plx/os_files.h"
#include "tests/support/sim_tree.h"
#include "tests/support/temp_folder.h"

namespace {

// Any rename on the machine while a lookup takes a ".." makes the kernel ask
// for a retry; the card's own links are full of "..".
TEST(RootFolder, OpensThroughTheCardsLinksWhileRenamesElsewhereRaceEveryLookup)
{
    simcard::SimTree tree;
    tree.addSwitch();
    const testing_support::TempFolder elsewhere;
    const std::string a = elsewhere / "a", b = elsewhere / "b";
    std::FILE* made = std::fopen(a.c_str(), "w");
    ASSERT_NE(made, nullptr);
    (void)std::fclose(made);
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        while (!stop) {
            (void)std::rename(a.c_str(), b.c_str());
            (void)std::rename(b.c_str(), a.c_str());
        }
    });

    const plx::os::RootFolder root(tree.root());
    const std::string config = "bus/pci/devices/" + formatPciAddress(simcard::switchAddresses(0).drive[0]) + "/config";
    int failed = 0;
    for (int i = 0; i < 5000; ++i)
        failed += root.open(config, O_RDONLY).status != plx::os::OpenStatus::Ok;
    stop = true;
    renamer.join();
    EXPECT_EQ(failed, 0);
}

} // namespace
