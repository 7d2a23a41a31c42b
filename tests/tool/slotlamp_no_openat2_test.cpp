// slotlamp where the kernel cannot resolve beneath a folder: a seccomp filter
// makes openat2 fail as on a kernel before 5.6. A simulated root is refused
// with one line, never opened the plain way.
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include "tests/support/hostile_tree.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_tree.h"
#include "tests/support/tree_snapshot.h"

namespace {

#if defined(__x86_64__)

// In the child before exec: openat2 says ENOSYS from now on, for good.
void refuseOpenat2()
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        static constexpr char FAILED[] = "cannot install the seccomp filter\n";
        (void)!::write(STDERR_FILENO, FAILED, sizeof FAILED - 1);
        ::_exit(125);
    }
}

TEST(SlotlampWithoutOpenat2, RefusesTheSimulatedRootInOneLineAndOpensNothing)
{
    simcard::SimTree tree;
    tree.addSwitch();
    // Were the root opened the plain way, the card would be found and its
    // registers, a link out, written outside.
    testing_support::HostileEntry outside(tree.deviceFolder(simcard::switchAddresses(0).upstream) + "/resource0",
                                          testing_support::Hostile::AbsoluteLink);
    const testing_support::Snapshot before = testing_support::snapshot(tree.root());

    testing_support::RunOptions options;
    options.limit = std::chrono::seconds(5);
    options.inChild = refuseOpenat2;
    const testing_support::ProgramResult result =
        testing_support::runProgram(SLOTLAMP_PATH, {"0", "b"}, {{"PLXPCI_SYSFS_ROOT", tree.root()}}, options);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "PLXPCI_SYSFS_ROOT=" + tree.root() +
                              ": refused: this kernel cannot open files beneath a folder only (openat2), so a "
                              "simulated root cannot be kept to itself\n");
    EXPECT_EQ(result.out, "No ORVANTA_DUO NVMe card exists. ZARN Inc.!");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(testing_support::differences(before, testing_support::snapshot(tree.root())), "");
    EXPECT_EQ(outside.outsideChanges(), "");
}

#else

TEST(SlotlampWithoutOpenat2, RefusesTheSimulatedRootInOneLineAndOpensNothing)
{
    GTEST_SKIP() << "the seccomp filter here is written for x86_64 system call numbers";
}

#endif

} // namespace
