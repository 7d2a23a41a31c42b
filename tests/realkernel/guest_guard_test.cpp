// The guard of the guest's check programs, on this machine: it is no guest,
// so the guard says so and ends a program before it reads a device.
#include <gtest/gtest.h>

#include "tests/realkernel/guest_check.h"

TEST(GuestGuard, ThisMachineIsNoTestGuest)
{
    EXPECT_FALSE(guest::insideTestGuest());
}

TEST(GuestGuard, RefusesToRunHereWithStatus2)
{
    EXPECT_EXIT(guest::refuseOutsideTestGuest("guest_eject_check"), testing::ExitedWithCode(2),
                "^guest_eject_check: refusing to run outside the QEMU test guest");
}
