// What the checks that run inside the QEMU guest share: the guard that keeps
// them off any other machine, and their one result line per check.
#pragma once

#include <string>

namespace guest {

// Written into the guest's initramfs by run_guest.sh, and nowhere else.
constexpr const char MARKER_FILE[] = "/orvanta-test-guest";
constexpr const char MARKER_TEXT[] = "ORVANTA DUO real-kernel test guest\n";

// True only inside the test guest: the marker file holds its text, the root
// file system is the initramfs itself and the machine is QEMU's. Checked
// before anything else, so a run on a host reads and writes nothing of its
// PCI devices or slots.
bool insideTestGuest();

// Ends the program with status 2 unless insideTestGuest().
void refuseOutsideTestGuest(const char* program);

// Prints "check ok NAME" or "check FAIL NAME: WHY", the lines the host counts.
class Report {
public:
    bool check(const std::string& name, bool passed, const std::string& why = {});
    int failed() const { return failed_; }

private:
    int failed_ = 0;
};

std::string hex32(unsigned long value);

// BAR 0 as the first line of a device's resource file gives it ("start end
// flags"); bytes is 0 when the device has none.
struct Bar0 {
    unsigned long long start = 0;
    unsigned long long bytes = 0;
};
bool readBar0(const std::string& resourceFile, Bar0& bar);

} // namespace guest
