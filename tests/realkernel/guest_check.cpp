/*
 * Decides whether the process runs inside the QEMU test guest and ends it with status 2 when it
 * does not, so the check programs touch no real device elsewhere. Report prints one line per check
 * and counts the failures that a program turns into its exit status. readBar0 and hex32 give those
 * programs the size of BAR 0 and the eight-digit hex text of their messages.
 */
#include "tests/realkernel/guest_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace guest {

namespace {

std::string readWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so every comparison against it fails
    // instead of throwing.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An initramfs root shows as the first mount, "rootfs / rootfs ...".
bool rootIsInitramfs()
{
    std::istringstream mounts(readWhole("/proc/mounts"));
    std::string device, mountPoint, type;
    mounts >> device >> mountPoint >> type;
    return device == "rootfs" && mountPoint == "/" && type == "rootfs";
}

// The firmware's own word for the machine; read only once the marker and the
// initramfs have been found.
bool machineIsQemu()
{
    return readWhole("/sys/class/dmi/id/sys_vendor") == "QEMU\n";
}

} // namespace

bool insideTestGuest()
{
    // && stops at the first false test, so the marker is read first and the vendor file is read
    // only after both other tests hold.
    return readWhole(MARKER_FILE) == MARKER_TEXT && rootIsInitramfs() && machineIsQemu();
}

void refuseOutsideTestGuest(const char* program)
{
    if (insideTestGuest())
        return;
    std::fprintf(stderr, "%s: refusing to run outside the QEMU test guest, as it works real devices\n", program);
    std::exit(2);
}

bool Report::check(const std::string& name, bool passed, const std::string& why)
{
    if (passed)
        std::printf("check ok %s\n", name.c_str());
    else
        std::printf("check FAIL %s: %s\n", name.c_str(), why.empty() ? "not as expected" : why.c_str());
    // Flushed at once, so each line is out before a caller forks or exits.
    std::fflush(stdout);
    if (!passed)
        ++failed_;
    return passed;
}

bool readBar0(const std::string& resourceFile, Bar0& bar)
{
    std::ifstream in(resourceFile);
    unsigned long long start = 0, end = 0, flags = 0;
    in >> std::hex >> start >> end >> flags;
    if (!in)
        return false;
    bar.start = start;
    // For example, start 0xfe000000 and end 0xfe0fffff give 0x100000 bytes; the all-zero line of
    // an absent BAR gives 0.
    bar.bytes = end > start ? end - start + 1 : 0;
    return true;
}

std::string hex32(unsigned long value)
{
    char text[24];
    // Pads to at least eight digits, so 255 becomes "0x000000ff"; 24 bytes hold "0x", sixteen
    // digits and the terminator.
    std::snprintf(text, sizeof text, "0x%08lx", value);
    return text;
}

} // namespace guest
