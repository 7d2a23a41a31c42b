// The device layer on a real kernel's sysfs, against QEMU's "edu" device:
// first as root, then, in a child process, as the user nobody.
//   guest_layer_check DDDD:BB:DD.F     the address where the edu device sits
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "plx/pci_address.h"
#include "plx/plx_api.h"
#include "tests/realkernel/guest_check.h"

namespace {

// The PCI identifiers that the search for the edu device matches.
constexpr uint16_t EDU_VENDOR_ID = 0x1234, EDU_DEVICE_ID = 0x11E8;
constexpr uint32_t EDU_IDENTIFICATION = 0x010000ED; // register 0x00
constexpr uint32_t EDU_LIVENESS = 0x04;             // reads back the NOT of what was written
constexpr uint16_t CAPABILITIES_POINTER = 0x34;
constexpr uint16_t UNPRIVILEGED_CONFIG_BYTES = 64;
constexpr uid_t NOBODY = 65534;

using guest::hex32;

std::optional<SwitchPortKey> findEdu()
{
    SwitchPortKey key;
    // Every field except the two identifiers is set to all ones before the search.
    std::memset(&key, 0xFF, sizeof key);
    key.vendorId = EDU_VENDOR_ID;
    key.deviceId = EDU_DEVICE_ID;
    // On success the search has filled in key, which is returned. Any other status gives no value.
    if (PlxPci_DeviceFindEx(&key, 0, PLX_ACCESS_MODE_PCI, nullptr) != SDK_STATUS_SUCCESS)
        return std::nullopt;
    return key;
}

std::string addressOf(const SwitchPortKey& key)
{
    return formatPciAddress({key.domain, key.bus, key.device, key.function});
}

uint64_t bar0Bytes(const std::string& address)
{
    guest::Bar0 bar;
    return guest::readBar0("/sys/bus/pci/devices/" + address + "/resource", bar) ? bar.bytes : 0;
}

void checkAsRoot(guest::Report& report, const std::string& expected)
{
    const std::optional<SwitchPortKey> found = findEdu();
    if (!report.check("root: search finds the edu device", found.has_value(), "not found"))
        return;
    SwitchPortKey key = *found;
    report.check("root: search finds it at " + expected, addressOf(key) == expected, "found at " + addressOf(key));

    PlxStatus status = 0;
    // Offset 0 holds the device ID in its high half and the vendor ID in its low half, so
    // 0x11E81234 is expected.
    const uint32_t ids = PlxPci_PciRegisterRead(key.bus, key.device, key.function, 0x00, &status);
    report.check("root: configuration offset 0 holds the identifiers",
                 status == SDK_STATUS_SUCCESS && ids == (uint32_t{EDU_DEVICE_ID} << 16 | EDU_VENDOR_ID),
                 "status " + hex32(status) + ", value " + hex32(ids));

    // The first capability lies beyond the 64 bytes that everyone may read.
    const uint32_t pointer = PlxPci_PciRegisterRead(key.bus, key.device, key.function, CAPABILITIES_POINTER, &status);
    // Only bits 2 to 7 of the pointer byte are kept. A pointer of 0x40 stays 0x40 and passes the
    // check that it is at least 64.
    const uint16_t capability = static_cast<uint16_t>(pointer & 0xFC);
    const uint32_t header = PlxPci_PciRegisterRead(key.bus, key.device, key.function, capability, &status);
    // All ones or a zero capability ID in the low byte means that nothing readable was found
    // there.
    report.check("root: configuration beyond offset 0x40 reads its capability",
                 capability >= UNPRIVILEGED_CONFIG_BYTES && status == SDK_STATUS_SUCCESS && header != 0xFFFFFFFF &&
                     (header & 0xFF) != 0,
                 "capability at " + hex32(capability) + ": status " + hex32(status) + ", value " + hex32(header));

    SwitchPortHandle handle;
    std::memset(&handle, 0, sizeof handle);
    const PlxStatus opened = PlxPci_DeviceOpen(&key, &handle);
    if (!report.check("root: open maps resource0", opened == SDK_STATUS_SUCCESS, "status " + hex32(opened)))
        return;
    const uint64_t bar = bar0Bytes(expected);
    // The mapping must match the size that sysfs gives BAR 0, which rules out both a partial
    // mapping and a missing resource file.
    report.check("root: the mapping is the whole of BAR 0", bar != 0 && handle.registerBytes == bar,
                 "mapped " + std::to_string(handle.registerBytes) + " bytes, BAR 0 has " + std::to_string(bar));

    const uint32_t identification = PlxPci_PlxMappedRegisterRead(&handle, 0x00, &status);
    report.check("root: register 0x00 reads the identification",
                 status == SDK_STATUS_SUCCESS && identification == EDU_IDENTIFICATION,
                 "status " + hex32(status) + ", value " + hex32(identification));

    const uint32_t written = 0x12345678;
    const PlxStatus wrote = PlxPci_PlxMappedRegisterWrite(&handle, EDU_LIVENESS, written);
    const uint32_t back = PlxPci_PlxMappedRegisterRead(&handle, EDU_LIVENESS, &status);
    // Writing 0x12345678 must read back as 0xEDCBA987.
    report.check("root: register 0x04 reads back the NOT of the value written",
                 wrote == SDK_STATUS_SUCCESS && status == SDK_STATUS_SUCCESS && back == ~written,
                 "write " + hex32(wrote) + ", read " + hex32(status) + ", value " + hex32(back));

    // With a 1 MiB BAR, end is 0x100000. The dword at 0xFFFFC must read, and offset 0x100000 must
    // be refused.
    const uint32_t end = static_cast<uint32_t>(bar);
    (void)PlxPci_PlxMappedRegisterRead(&handle, end - 4, &status);
    report.check("root: the last register of BAR 0 reads", status == SDK_STATUS_SUCCESS, "status " + hex32(status));
    const uint32_t past = PlxPci_PlxMappedRegisterRead(&handle, end, &status);
    const PlxStatus pastWrite = PlxPci_PlxMappedRegisterWrite(&handle, end, 0);
    // Both directions must fail, and a refused read must return all ones rather than stale data.
    report.check("root: an offset at the end of BAR 0 is refused",
                 status != SDK_STATUS_SUCCESS && past == 0xFFFFFFFF && pastWrite != SDK_STATUS_SUCCESS,
                 "read " + hex32(status) + " value " + hex32(past) + ", write " + hex32(pastWrite));

    report.check("root: close", PlxPci_DeviceClose(&handle) == SDK_STATUS_SUCCESS);
}

void checkAsNobody(guest::Report& report)
{
    // setgid comes before setuid, because once the uid is nobody the process may no longer change
    // its group. geteuid confirms the effective uid really changed.
    if (!report.check("nobody: drop to uid 65534",
                      ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0 && ::geteuid() == NOBODY, std::strerror(errno)))
        return;
    const std::optional<SwitchPortKey> found = findEdu();
    if (!report.check("nobody: search finds the edu device", found.has_value(), "not found"))
        return;
    SwitchPortKey key = *found;

    PlxStatus status = 0;
    const uint32_t ids = PlxPci_PciRegisterRead(key.bus, key.device, key.function, 0x00, &status);
    report.check("nobody: configuration offset 0 reads", status == SDK_STATUS_SUCCESS && ids != 0xFFFFFFFF,
                 "status " + hex32(status) + ", value " + hex32(ids));
    const uint32_t beyond =
        PlxPci_PciRegisterRead(key.bus, key.device, key.function, UNPRIVILEGED_CONFIG_BYTES, &status);
    // Reading at offset 64 is the first access past the bytes that any user may read, so it must
    // fail and return all ones.
    report.check("nobody: configuration beyond 64 bytes fails with all ones",
                 status != SDK_STATUS_SUCCESS && beyond == 0xFFFFFFFF,
                 "status " + hex32(status) + ", value " + hex32(beyond));

    SwitchPortHandle handle;
    std::memset(&handle, 0, sizeof handle);
    const PlxStatus opened = PlxPci_DeviceOpen(&key, &handle);
    report.check("nobody: open fails", opened != SDK_STATUS_SUCCESS, "status " + hex32(opened));
    // An open that succeeds although it should not is still closed, so the mapping does not stay
    // open until exit.
    if (opened == SDK_STATUS_SUCCESS)
        (void)PlxPci_DeviceClose(&handle);
}

} // namespace

int main(int argc, char** argv)
{
    // The guard runs before the arguments are even looked at.
    guest::refuseOutsideTestGuest("guest_layer_check");
    if (argc != 2) {
        std::fprintf(stderr, "usage: guest_layer_check DDDD:BB:DD.F\n");
        return 2;
    }
    guest::Report report;
    checkAsRoot(report, argv[1]);

    // Flushed before fork, so lines still buffered from the root checks are not printed a second
    // time by the child.
    std::fflush(stdout);
    // The drop to nobody happens only in the child, so the parent keeps root. The child reports
    // its own failures through its exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        guest::Report nobody;
        checkAsNobody(nobody);
        std::fflush(stdout);
        ::_exit(nobody.failed() == 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork returns a negative child, so waited is false and the check fails.
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    report.check("nobody: no crash, no signal", waited && WIFEXITED(status),
                 waited && WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "did not end normally");
    // Succeeds only when the parent's checks and the child's exit status both report no failure.
    return report.failed() == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
