/*
 * Runs the plx_api search, configuration-read and mapped-register calls against a simulated sysfs
 * tree, which the code finds through PLXPCI_SYSFS_ROOT. The SysfsLayer fixture sets that variable
 * before each test and clears it afterwards. A search key starts with every byte set to 0xFF and
 * then has only the fields to match filled in. everyMatch walks the search indexes until one
 * fails, and switchKey fetches the nth switch upstream port. The tests then damage the tree (cut
 * or missing config and resource0 files, stray entries, foreign domains) and check the address
 * order, the bounds and the separate status each call gives for each failure.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plx/plx_api.h"
#include "tests/support/sim_tree.h"

namespace {

using simcard::SimTree;

// Only fields left at all ones match any value, as the expected lists below show; every search
// here sets just the fields it filters on.
SwitchPortKey anyKey()
{
    SwitchPortKey key;
    std::memset(&key, 0xFF, sizeof key);
    return key;
}

// Every device the search finds for `key`, index 0, 1, 2 ... until one fails.
std::vector<SwitchPortKey> everyMatch(const SwitchPortKey& key)
{
    // Holds copies of `key`, each overwritten by the search with the details of the device it
    // matched.
    std::vector<SwitchPortKey> found;
    for (uint16_t i = 0;; ++i) {
        // Each index gets a fresh copy, because a successful search writes the match back into the
        // key it was given.
        SwitchPortKey k = key;
        if (PlxPci_DeviceFind(&k, i) != SDK_STATUS_SUCCESS)
            return found;
        found.push_back(k);
    }
}

class SysfsLayer : public testing::Test {
protected:
    // The tree is a member, so it is built before SetUp runs and its root is already known; the
    // overwrite flag replaces any value left behind by another test.
    void SetUp() override { ::setenv("PLXPCI_SYSFS_ROOT", tree.root().c_str(), 1); }
    // Cleared so that later tests, including those outside this fixture, never search a tree that
    // has been removed.
    void TearDown() override { ::unsetenv("PLXPCI_SYSFS_ROOT"); }

    // Returns the index-th upstream port found in PCI access mode. If the search fails, that is
    // recorded as a test failure and the key comes back mostly 0xFF.
    SwitchPortKey switchKey(uint16_t index = 0)
    {
        SwitchPortKey key = anyKey();
        key.vendorId = 0x10B5;
        key.deviceId = 0x8718;
        // Device number 0 picks out the upstream ports. The downstream ports carry the same ids
        // but sit at device numbers 1 and 2 (02:01.0, 02:02.0).
        key.device = 0;
        EXPECT_EQ(PlxPci_DeviceFindEx(&key, index, PLX_ACCESS_MODE_PCI, nullptr), SDK_STATUS_SUCCESS);
        return key;
    }

    SimTree tree;
};

TEST_F(SysfsLayer, SearchWalksDevicesInAddressOrderAndWritesTheMatchBack)
{
    tree.addSwitch();
    tree.addSwitch();
    // Listed before the switches in the folder, but sorted after them by bus.
    tree.addDevice({0, 0x80, 0, 0}, 0x10B5, 0x8718, 0x060400);
    // Outside domain 0000, where configuration reads cannot reach: never found.
    tree.addDevice({1, 0x00, 0, 0}, 0x10B5, 0x8718, 0x060400);
    // A folder named with a five-digit domain that holds only a config file. The expected list
    // shows the search never returns it.
    const std::string fiveDigitDomain = tree.root() + "/bus/pci/devices/10000:01:00.0";
    std::filesystem::create_directories(fiveDigitDomain);
    std::ofstream(fiveDigitDomain + "/config", std::ios::binary).write("\xb5\x10\x18\x87", 4);
    // Entries whose names don't parse as addresses must be skipped without cutting the listing
    // short.
    tree.addStrayEntry("not-an-address");
    tree.addStrayEntry("0000:zz:00.0");

    SwitchPortKey key = anyKey();
    key.vendorId = 0x10B5;
    std::vector<std::string> found;
    for (const SwitchPortKey& k : everyMatch(key)) {
        EXPECT_EQ(k.vendorId, 0x10B5);
        EXPECT_EQ(k.deviceId, 0x8718);
        found.push_back(formatPciAddress({k.domain, k.bus, k.device, k.function}));
    }
    // Drives and root ports belong to other vendors, so each switch contributes only its upstream
    // port and its two downstream ports. The bus-80 device comes last.
    EXPECT_EQ(found, (std::vector<std::string>{"0000:01:00.0", "0000:02:01.0", "0000:02:02.0", "0000:05:00.0",
                                               "0000:06:01.0", "0000:06:02.0", "0000:80:00.0"}));

    // Not even when the key asks for that domain.
    SwitchPortKey domainOne = key;
    // Domain 1 yields nothing even at index 0.
    domainOne.domain = 1;
    EXPECT_EQ(PlxPci_DeviceFind(&domainOne, 0), SDK_STATUS_NOT_FOUND);
    SwitchPortKey domainZero = key;
    domainZero.domain = 0;
    // With domain 0 set explicitly, index 6 is the seventh entry of the list above, the device on
    // bus 80.
    EXPECT_EQ(PlxPci_DeviceFind(&domainZero, 6), SDK_STATUS_SUCCESS);
    EXPECT_EQ(domainZero.bus, 0x80);
}

TEST_F(SysfsLayer, SearchThatFindsNothingLeavesTheKeyAlone)
{
    tree.addSwitch();
    SwitchPortKey key = anyKey();
    key.vendorId = 0x1234;
    // A full copy, so memcmp can show that a failed search wrote nothing into the key.
    const SwitchPortKey before = key;
    EXPECT_NE(PlxPci_DeviceFind(&key, 0), SDK_STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0);
    SwitchPortKey upstream = switchKey();
    // One switch has only one upstream port, so index 1 finds nothing.
    EXPECT_NE(PlxPci_DeviceFindEx(&upstream, 1, PLX_ACCESS_MODE_PCI, nullptr), SDK_STATUS_SUCCESS);
    // Mode 7 is not PCI access mode, so the search is refused even at index 0.
    EXPECT_NE(PlxPci_DeviceFindEx(&upstream, 0, 7, nullptr), SDK_STATUS_SUCCESS);
}

TEST_F(SysfsLayer, NoTreeMeansNoDevice)
{
    ::setenv("PLXPCI_SYSFS_ROOT", (tree.root() + "/missing").c_str(), 1);
    SwitchPortKey key = anyKey();
    // A root that doesn't exist fails the search at index 0.
    EXPECT_NE(PlxPci_DeviceFind(&key, 0), SDK_STATUS_SUCCESS);
}

// A scan's later indexes use the listing made at index 0; a new scan lists again.
TEST_F(SysfsLayer, SearchFromIndexZeroSeesTheTreeAsItIsThen)
{
    tree.addSwitch();
    EXPECT_EQ(switchKey(0).bus, 0x01);
    SwitchPortKey none = switchKey(0);
    // Index 1 is past the only upstream port.
    EXPECT_EQ(PlxPci_DeviceFindEx(&none, 1, PLX_ACCESS_MODE_PCI, nullptr), SDK_STATUS_NOT_FOUND);

    // Another card's upstream port comes ahead of the first.
    tree.addDevice({0, 0x00, 0, 0}, 0x10B5, 0x8718, 0x060400);
    // A new search from index 0 lists the tree again and sees the port added at 00:00.0 first.
    // Index 1 then reaches the old port on bus 01.
    EXPECT_EQ(switchKey(0).bus, 0x00);
    EXPECT_EQ(switchKey(1).bus, 0x01);
}

TEST_F(SysfsLayer, DevicesMayBePlainFolders)
{
    // Made directly as a directory holding only a config file, without going through addDevice.
    const std::string folder = tree.root() + "/bus/pci/devices/0000:09:00.0";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/config", std::ios::binary).write("\xb5\x10\x18\x87", 4);
    SwitchPortKey key = switchKey();
    // The bus comes from the folder's name.
    EXPECT_EQ(key.bus, 9);
}

TEST_F(SysfsLayer, ConfigurationReads)
{
    simcard::SwitchSpec spec;
    spec.drives[0].status = 0x0B;
    tree.addSwitch(spec);
    PlxStatus status = 0;
    // Bus 3 holds drive 0, whose byte at 0x44 the spec set to 0x0B; the read returns a whole
    // dword, so only its low byte is compared.
    EXPECT_EQ(PlxPci_PciRegisterRead(3, 0, 0, 0x44, &status) & 0xFF, 0x0Bu);
    EXPECT_EQ(status, SDK_STATUS_SUCCESS);
    // Offset 0 reads the device id in the high half and the vendor id in the low half.
    EXPECT_EQ(PlxPci_PciRegisterRead(1, 0, 0, 0x00, &status), 0x871810B5u);
    // Byte 1 of the dword at 0x18 is the bridge's secondary bus, which is bus 2 behind the
    // upstream port.
    EXPECT_EQ((PlxPci_PciRegisterRead(1, 0, 0, 0x18, &status) >> 8) & 0xFF, 2u);

    struct Bad {
        uint8_t bus, device;
        uint16_t offset;
    };
    // Drive 1, on bus 4, has its config cut to 0x46 bytes, so the dword at 0x44 runs past the end
    // of the file.
    tree.truncateConfig(simcard::switchAddresses(0).drive[1], 0x46);
    // The bad reads are: offsets 0x42 and 0x45, which aren't multiples of 4; bus 0x30, which has
    // no device; device 40, past 31; bus 4, whose config was cut; and offset 0x1000, past the end
    // of the config.
    for (const Bad& bad :
         {Bad{3, 0, 0x42}, Bad{3, 0, 0x45}, Bad{0x30, 0, 0x44}, Bad{3, 40, 0x44}, Bad{4, 0, 0x44}, Bad{3, 0, 0x1000}}) {
        // Reset before each call, so a failure status has to come from the call itself.
        status = SDK_STATUS_SUCCESS;
        // Every failed read returns all ones.
        EXPECT_EQ(PlxPci_PciRegisterRead(bad.bus, bad.device, 0, bad.offset, &status), 0xFFFFFFFFu);
        EXPECT_NE(status, SDK_STATUS_SUCCESS) << int{bad.bus} << " " << bad.offset;
    }
}

TEST_F(SysfsLayer, MappedRegistersReachTheFileAtOnce)
{
    simcard::SwitchSpec spec;
    // The tree puts ledWord where offset 0x2B8 of switch 0's resource0 reads it.
    spec.ledWord = 0x51000300;
    tree.addSwitch(spec);
    SwitchPortKey key = switchKey();
    SwitchPortHandle handle{};
    ASSERT_EQ(PlxPci_DeviceOpen(&key, &handle), SDK_STATUS_SUCCESS);
    PlxStatus status = 0;
    EXPECT_EQ(PlxPci_PlxMappedRegisterRead(&handle, 0x2B8, &status), 0x51000300u);
    EXPECT_EQ(status, SDK_STATUS_SUCCESS);
    EXPECT_EQ(PlxPci_PlxMappedRegisterWrite(&handle, 0x2B8, 0x51060000), SDK_STATUS_SUCCESS);
    // The write reaches the file while the handle is still open.
    EXPECT_EQ(tree.ledWord(0), 0x51060000u);
    // The last aligned dword in the file is still writable.
    const uint32_t last = static_cast<uint32_t>(simcard::RESOURCE0_BYTES - 4);
    EXPECT_EQ(PlxPci_PlxMappedRegisterWrite(&handle, last, 1), SDK_STATUS_SUCCESS);
    // The refused offsets are: one dword past the end, a dword overlapping the end, a misaligned
    // offset, and 0xFFFFFFFC, where adding the 4 bytes of a dword passes 2^32.
    for (uint32_t bad : {last + 4, last + 2, 0x2BAu, 0xFFFFFFFCu}) {
        EXPECT_NE(PlxPci_PlxMappedRegisterWrite(&handle, bad, 1), SDK_STATUS_SUCCESS) << bad;
        // The comma expression makes the read and then yields the status it wrote.
        EXPECT_NE((PlxPci_PlxMappedRegisterRead(&handle, bad, &status), status), SDK_STATUS_SUCCESS) << bad;
    }
    // Writes never grow the file.
    EXPECT_EQ(std::filesystem::file_size(tree.deviceFolder({0, 1, 0, 0}) + "/resource0"), simcard::RESOURCE0_BYTES);
    EXPECT_EQ(PlxPci_DeviceClose(&handle), SDK_STATUS_SUCCESS);
    // Once closed, the handle is refused both for a write and for a second close.
    EXPECT_NE(PlxPci_PlxMappedRegisterWrite(&handle, 0x2B8, 0), SDK_STATUS_SUCCESS);
    EXPECT_NE(PlxPci_DeviceClose(&handle), SDK_STATUS_SUCCESS);
}

TEST_F(SysfsLayer, RegisterFileThatCannotServe)
{
    tree.addSwitch();
    tree.addSwitch();
    tree.addSwitch();
    // Switch 0 loses resource0, switch 1's is cut to 0x100 bytes, and switch 2's upstream file is
    // emptied.
    tree.removeResource0(0);
    tree.setResource0Bytes(1, 0x100); // too short for the LED registers
    std::ofstream(tree.deviceFolder(simcard::switchAddresses(2).upstream) + "/resource0", std::ios::trunc);

    SwitchPortHandle handle{};
    SwitchPortKey missing = switchKey(0);
    // Open fails on a missing file and on an empty one but succeeds on the short one; for the
    // short file the size is checked on each access.
    EXPECT_NE(PlxPci_DeviceOpen(&missing, &handle), SDK_STATUS_SUCCESS);
    SwitchPortKey empty = switchKey(2);
    EXPECT_NE(PlxPci_DeviceOpen(&empty, &handle), SDK_STATUS_SUCCESS);

    SwitchPortKey shortKey = switchKey(1);
    ASSERT_EQ(PlxPci_DeviceOpen(&shortKey, &handle), SDK_STATUS_SUCCESS);
    PlxStatus status = SDK_STATUS_SUCCESS;
    (void)PlxPci_PlxMappedRegisterRead(&handle, 0x2B8, &status);
    EXPECT_NE(status, SDK_STATUS_SUCCESS);
    EXPECT_NE(PlxPci_PlxMappedRegisterWrite(&handle, 0x2C0, 1), SDK_STATUS_SUCCESS);
    // 0xFC is the last dword within 0x100 bytes, so this write succeeds where the one at 0x2C0
    // fails.
    EXPECT_EQ(PlxPci_PlxMappedRegisterWrite(&handle, 0xFC, 1), SDK_STATUS_SUCCESS);
    // Bus 5 is switch 1's upstream port; its file stays at 0x100 bytes.
    EXPECT_EQ(std::filesystem::file_size(tree.deviceFolder({0, 5, 0, 0}) + "/resource0"), 0x100u);
    (void)PlxPci_DeviceClose(&handle);
}

// PLXPCI_SYSFS_ROOT for the life of the object.
class RootVariable {
public:
    explicit RootVariable(const std::string& root) { ::setenv("PLXPCI_SYSFS_ROOT", root.c_str(), 1); }
    ~RootVariable() { ::unsetenv("PLXPCI_SYSFS_ROOT"); }
    // Copying is deleted so that only one object unsets the variable.
    RootVariable(const RootVariable&) = delete;
    RootVariable& operator=(const RootVariable&) = delete;
};

// The kernel names buses and devices in lower-case hex; every digit a to f is
// read in either place, and a card on buses fb to fe is searched, read and opened.
TEST(SysfsLayerAddresses, EveryHexDigitInBusAndDeviceNumbers)
{
    // The switch starts on bus FB, which puts its downstream ports on FC and its drives on FD and
    // FE, as the reads below show.
    SimTree tree(0xFB);
    simcard::SwitchSpec spec;
    spec.drives[1].status = 0x0B;
    spec.ledWord = 0x51000300;
    tree.addSwitch(spec);
    // Together the bus and device numbers use every digit from a to f, and the function numbers
    // cover 0 to 7.
    const PciAddress lettered[] = {{0, 0x0f, 0x0a, 0}, {0, 0x1f, 0x1b, 1}, {0, 0x2c, 0x0c, 2},
                                   {0, 0xad, 0x1d, 3}, {0, 0xbe, 0x0e, 4}, {0, 0xcf, 0x1f, 7},
                                   {0, 0xda, 0x0f, 5}, {0, 0xe9, 0x1e, 6}, {0, 0xf0, 0x1a, 0}};
    for (const PciAddress& address : lettered)
        tree.addDevice(address, 0x10B5, 0x9056, 0x068000);
    // A plain TEST has no fixture, so this object sets the variable and unsets it at the end of
    // the scope.
    const RootVariable root(tree.root());

    SwitchPortKey key = anyKey();
    key.vendorId = 0x10B5;
    std::vector<std::string> found;
    for (const SwitchPortKey& k : everyMatch(key)) {
        found.push_back(formatPciAddress({k.domain, k.bus, k.device, k.function}));
        PlxStatus status = 0;
        // Reading each found address back gives the vendor in the low half of offset 0, showing
        // that the lettered name leads to the right config file.
        EXPECT_EQ(PlxPci_PciRegisterRead(k.bus, k.device, k.function, 0, &status) & 0xFFFF, 0x10B5u) << found.back();
        EXPECT_EQ(status, SDK_STATUS_SUCCESS) << found.back();
    }
    // The lettered devices sort ahead of the card on fb and fc; the drives on fd and fe belong to
    // another vendor.
    EXPECT_EQ(found, (std::vector<std::string>{"0000:0f:0a.0", "0000:1f:1b.1", "0000:2c:0c.2", "0000:ad:1d.3",
                                               "0000:be:0e.4", "0000:cf:1f.7", "0000:da:0f.5", "0000:e9:1e.6",
                                               "0000:f0:1a.0", "0000:fb:00.0", "0000:fc:01.0", "0000:fc:02.0"}));

    // The card, the way the scan reads it.
    key.deviceId = 0x8718;
    // The key still carries vendor 0x10B5; with the device id and device 0 added, index 0 is the
    // upstream port.
    key.device = 0;
    ASSERT_EQ(PlxPci_DeviceFindEx(&key, 0, PLX_ACCESS_MODE_PCI, nullptr), SDK_STATUS_SUCCESS);
    EXPECT_EQ(key.bus, 0xFB);
    PlxStatus status = 0;
    // The secondary buses are FC behind the upstream port, then FD and FE behind the two
    // downstream ports.
    EXPECT_EQ(PlxPci_PciRegisterRead(0xFB, 0, 0, 0x18, &status) >> 8 & 0xFF, 0xFCu);
    EXPECT_EQ(PlxPci_PciRegisterRead(0xFC, 1, 0, 0x18, &status) >> 8 & 0xFF, 0xFDu);
    EXPECT_EQ(PlxPci_PciRegisterRead(0xFC, 2, 0, 0x18, &status) >> 8 & 0xFF, 0xFEu);
    // Drive 0 reads the default 08 and drive 1 reads the 0x0B set above.
    EXPECT_EQ(PlxPci_PciRegisterRead(0xFD, 0, 0, 0x44, &status) & 0xFF, 0x08u);
    EXPECT_EQ(PlxPci_PciRegisterRead(0xFE, 0, 0, 0x44, &status) & 0xFF, 0x0Bu);
    EXPECT_EQ(status, SDK_STATUS_SUCCESS);
    SwitchPortHandle handle{};
    ASSERT_EQ(PlxPci_DeviceOpen(&key, &handle), SDK_STATUS_SUCCESS);
    EXPECT_EQ(PlxPci_PlxMappedRegisterRead(&handle, 0x2B8, &status), 0x51000300u);
    EXPECT_EQ(PlxPci_DeviceClose(&handle), SDK_STATUS_SUCCESS);
}

// `call`'s status, made in a child process whose address space has no room left
// for a mapping of a register file.
PlxStatus withNoRoomToMap(const std::function<PlxStatus()>& call)
{
    // If the pipe or the fork fails, or the limit can't be set, the function returns success. No
    // row expects success, so the row fails instead of passing.
    int ends[2];
    if (::pipe(ends) != 0)
        return SDK_STATUS_SUCCESS;
    const pid_t child = ::fork();
    // Only the child lowers its limit, so the test process keeps its own address space.
    if (child == 0) {
        (void)::close(ends[0]);
        long pages = 0;
        // The first field of statm is the process's total size in pages.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        rlimit limit{};
        (void)::getrlimit(RLIMIT_AS, &limit);
        // Room for a few small allocations, not for the register file.
        limit.rlim_cur = inUse + simcard::RESOURCE0_BYTES / 4;
        const PlxStatus status = ::setrlimit(RLIMIT_AS, &limit) == 0 ? call() : SDK_STATUS_SUCCESS;
        // The status goes back through the pipe; _exit skips atexit handlers and static
        // destructors in the child's copy of the process.
        const bool written = ::write(ends[1], &status, sizeof status) == static_cast<ssize_t>(sizeof status);
        ::_exit(written ? 0 : 1);
    }
    (void)::close(ends[1]);
    PlxStatus status = SDK_STATUS_SUCCESS;
    // A failed fork leaves child negative, so nothing is read.
    const bool got = child > 0 && ::read(ends[0], &status, sizeof status) == static_cast<ssize_t>(sizeof status);
    (void)::close(ends[0]);
    int waitStatus = 0;
    // Waiting collects the child so it doesn't linger as a zombie.
    if (child > 0)
        (void)::waitpid(child, &waitStatus, 0);
    return got ? status : SDK_STATUS_SUCCESS;
}

// One table row: a label for the failure message, the status the call must give, and the call
// itself.
struct StatusRow {
    const char* what;
    PlxStatus expected;
    std::function<PlxStatus()> call;
};

// Every failure of every call gives its own status, never only "not a success".
TEST_F(SysfsLayer, EachFailureOfEachCallGivesItsStatus)
{
    // The four switches play the roles named below: good, missing, empty and odd.
    for (int n = 0; n < 4; ++n)
        tree.addSwitch();
    const simcard::SwitchAddresses good = tree.addresses(0), missing = tree.addresses(1), empty = tree.addresses(2),
                                   odd = tree.addresses(3);
    // Switch 0's drive 1 config is cut inside the dword at 0x44.
    tree.truncateConfig(good.drive[1], 0x46);
    // Switch 1 loses its resource0 and the config of its drive 0.
    tree.removeResource0(1);
    std::filesystem::remove(tree.deviceFolder(missing.drive[0]) + "/config");
    // Switch 2's resource0 becomes zero bytes.
    tree.setResource0Bytes(2, 0);
    std::ofstream(tree.deviceFolder(empty.upstream) + "/resource0", std::ios::trunc);
    // Switch 3's drive 0 config is emptied and its drive 1 config is replaced by a directory.
    tree.truncateConfig(odd.drive[0], 0);
    const std::string folderConfig = tree.deviceFolder(odd.drive[1]) + "/config";
    std::filesystem::remove(folderConfig);
    std::filesystem::create_directory(folderConfig);

    SwitchPortKey keys[4];
    // Every key is found before any file is opened, one upstream port per switch in address order.
    for (uint16_t n = 0; n < 4; ++n)
        keys[n] = switchKey(n);
    SwitchPortKey nowhere = keys[0];
    nowhere.bus = 0x30;
    SwitchPortKey anyDomain = keys[0];
    // A domain of 0xFFFF is still all ones, so the key names no single device and open reports
    // NO_DEVICE.
    anyDomain.domain = 0xFFFF;
    SwitchPortKey otherVendor = anyKey();
    otherVendor.vendorId = 0x1234;
    SwitchPortKey upstreamPorts = anyKey();
    upstreamPorts.vendorId = 0x10B5;
    upstreamPorts.deviceId = 0x8718;
    upstreamPorts.device = 0;
    // never stays zero-initialised; closed is opened and then closed before the table runs.
    SwitchPortHandle open{}, closed{}, never{};
    ASSERT_EQ(PlxPci_DeviceOpen(&keys[0], &open), SDK_STATUS_SUCCESS);
    ASSERT_EQ(PlxPci_DeviceOpen(&keys[0], &closed), SDK_STATUS_SUCCESS);
    ASSERT_EQ(PlxPci_DeviceClose(&closed), SDK_STATUS_SUCCESS);
    // The size of the file, the first offset beyond its last byte.
    const uint32_t pastTheEnd = static_cast<uint32_t>(simcard::RESOURCE0_BYTES);

    // The key is taken by value, so a search never writes back into the keys the other rows use.
    const auto search = [](SwitchPortKey key, uint16_t index, uint32_t mode) {
        return PlxPci_DeviceFindEx(&key, index, mode, nullptr);
    };
    // Closes on success so that no handle stays open between rows.
    const auto openStatus = [](SwitchPortKey key) {
        SwitchPortHandle handle{};
        const PlxStatus status = PlxPci_DeviceOpen(&key, &handle);
        if (status == SDK_STATUS_SUCCESS)
            (void)PlxPci_DeviceClose(&handle);
        return status;
    };
    const auto read = [](const PciAddress& at, uint16_t offset) {
        PlxStatus status = SDK_STATUS_SUCCESS;
        (void)PlxPci_PciRegisterRead(at.bus, at.device, at.function, offset, &status);
        return status;
    };
    const auto registerRead = [](SwitchPortHandle* handle, uint32_t offset) {
        PlxStatus status = SDK_STATUS_SUCCESS;
        (void)PlxPci_PlxMappedRegisterRead(handle, offset, &status);
        return status;
    };

    const StatusRow rows[] = {
        {"search: no key", SDK_STATUS_INVALID_ARGUMENT,
         [] { return PlxPci_DeviceFindEx(nullptr, 0, PLX_ACCESS_MODE_PCI, nullptr); }},
        {"search: another access mode", SDK_STATUS_INVALID_ARGUMENT, [&] { return search(keys[0], 0, 1); }},
        {"search: no device matches", SDK_STATUS_NOT_FOUND,
         [&] { return search(otherVendor, 0, PLX_ACCESS_MODE_PCI); }},
        {"search: an index past the last match", SDK_STATUS_NOT_FOUND,
         [&] { return search(upstreamPorts, 4, PLX_ACCESS_MODE_PCI); }},
        {"search without a mode: no device matches", SDK_STATUS_NOT_FOUND,
         [&] { return PlxPci_DeviceFind(&otherVendor, 0); }},
        {"open: no key", SDK_STATUS_INVALID_ARGUMENT, [&] { return PlxPci_DeviceOpen(nullptr, &never); }},
        {"open: no handle", SDK_STATUS_INVALID_ARGUMENT, [&] { return PlxPci_DeviceOpen(&keys[0], nullptr); }},
        {"open: a key of no one device", SDK_STATUS_NO_DEVICE, [&] { return openStatus(anyDomain); }},
        {"open: no such device", SDK_STATUS_NO_DEVICE, [&] { return openStatus(nowhere); }},
        {"open: a missing register file", SDK_STATUS_NO_DEVICE, [&] { return openStatus(keys[1]); }},
        {"open: an empty register file", SDK_STATUS_MAP_FAILED, [&] { return openStatus(keys[2]); }},
        {"open: a register file with no room to map it", SDK_STATUS_MAP_FAILED,
         [&] { return withNoRoomToMap([&] { return openStatus(keys[3]); }); }},
        {"close: a handle never opened", SDK_STATUS_NOT_OPEN, [&] { return PlxPci_DeviceClose(&never); }},
        {"close: a handle closed before", SDK_STATUS_NOT_OPEN, [&] { return PlxPci_DeviceClose(&closed); }},
        {"close: no handle", SDK_STATUS_NOT_OPEN, [] { return PlxPci_DeviceClose(nullptr); }},
        {"read: a misaligned offset", SDK_STATUS_BAD_OFFSET, [&] { return read(good.drive[0], 0x45); }},
        {"read: device number 32", SDK_STATUS_NO_DEVICE,
         [&] {
             // Device numbers run from 0 to 31.
             return read({0, good.drive[0].bus, 32, 0}, 0x44);
         }},
        {"read: function number 8", SDK_STATUS_NO_DEVICE,
         [&] {
             // Function numbers run from 0 to 7.
             return read({0, good.drive[0].bus, 0, 8}, 0x44);
         }},
        {"read: no such device", SDK_STATUS_NO_DEVICE,
         [&] {
             // Bus 0x30 holds no device.
             return read({0, 0x30, 0, 0}, 0x44);
         }},
        {"read: a missing config file", SDK_STATUS_NO_DEVICE, [&] { return read(missing.drive[0], 0x44); }},
        {"read: an empty config file", SDK_STATUS_IO_ERROR, [&] { return read(odd.drive[0], 0x00); }},
        {"read: a config cut short inside the dword", SDK_STATUS_IO_ERROR, [&] { return read(good.drive[1], 0x44); }},
        {"read: past the end of the config", SDK_STATUS_IO_ERROR, [&] { return read(good.drive[0], 0x1000); }},
        {"read: a config that cannot be read (a folder)", SDK_STATUS_IO_ERROR,
         [&] { return read(odd.drive[1], 0x44); }},
        {"register read: a handle never opened", SDK_STATUS_NOT_OPEN, [&] { return registerRead(&never, 0x2B8); }},
        {"register read: a handle closed before", SDK_STATUS_NOT_OPEN, [&] { return registerRead(&closed, 0x2B8); }},
        {"register read: no handle", SDK_STATUS_NOT_OPEN, [&] { return registerRead(nullptr, 0x2B8); }},
        {"register read: a misaligned offset", SDK_STATUS_BAD_OFFSET, [&] { return registerRead(&open, 0x2BA); }},
        {"register read: past the register file", SDK_STATUS_BAD_OFFSET,
         [&] { return registerRead(&open, pastTheEnd); }},
        {"register write: a handle never opened", SDK_STATUS_NOT_OPEN,
         [&] { return PlxPci_PlxMappedRegisterWrite(&never, 0x2B8, 1); }},
        {"register write: no handle", SDK_STATUS_NOT_OPEN,
         [] { return PlxPci_PlxMappedRegisterWrite(nullptr, 0x2B8, 1); }},
        {"register write: a misaligned offset", SDK_STATUS_BAD_OFFSET,
         [&] { return PlxPci_PlxMappedRegisterWrite(&open, 0x2C1, 1); }},
        {"register write: past the register file", SDK_STATUS_BAD_OFFSET,
         [&] { return PlxPci_PlxMappedRegisterWrite(&open, pastTheEnd - 2, 1); }},
    };
    // The rows run in order while `open` stays open throughout.
    for (const StatusRow& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.what;
    EXPECT_EQ(PlxPci_DeviceClose(&open), SDK_STATUS_SUCCESS);
    // Every write row was refused, so switch 0's LED word still reads 0, as the default spec left
    // it.
    EXPECT_EQ(tree.ledWord(0), 0u);
}

TEST(FailureStatuses, AreDistinctAndNeverSuccess)
{
    const PlxStatus failures[] = {SDK_STATUS_INVALID_ARGUMENT, SDK_STATUS_NOT_FOUND,  SDK_STATUS_NO_DEVICE,
                                  SDK_STATUS_IO_ERROR,         SDK_STATUS_BAD_OFFSET, SDK_STATUS_MAP_FAILED,
                                  SDK_STATUS_NOT_OPEN};
    // Each pair is compared once, since j starts just above i.
    for (size_t i = 0; i < std::size(failures); ++i) {
        EXPECT_NE(failures[i], 512u);
        for (size_t j = i + 1; j < std::size(failures); ++j)
            EXPECT_NE(failures[i], failures[j]);
    }
}

} // namespace
