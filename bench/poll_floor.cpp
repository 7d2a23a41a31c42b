// poll_floor: the least one slotlampd pass can cost. Once a second it makes, per
// slot, exactly the system calls one poll must make on the device layer and
// nothing else. Every file is reached as a simulated root's file must be: the
// root's descriptor opened, the file opened beneath it (openat2) and judged by
// fstat. So the drive's status read is open, openat2, fstat, pread and two
// closes of its config, and the switch's open, LED data read and close are
// open, openat2, fstat, mmap and two closes of its resource0, one 32-bit read,
// munmap. Everything else is done at start.
//   PLXPCI_SYSFS_ROOT=ROOT poll_floor
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "plx/pci_address.h"

namespace {

constexpr uint16_t SWITCH_VENDOR = 0x10B5;
constexpr uint16_t SWITCH_DEVICE = 0x8718;
constexpr off_t BUS_NUMBERS = 0x18;
constexpr off_t DRIVE_STATUS = 0x44;
constexpr size_t LED_DATA = 0x2B8;
// The service's slot table holds no more.
constexpr size_t MAX_SLOTS = 64;
constexpr int RACED_TRIES = 32;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            (void)::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A regular file of the tree, reached as the layer reaches one: beneath the
// root's descriptor, on its mount, and judged by fstat before use.
class TreeFile {
public:
    TreeFile(const std::string& root, const std::string& relative, int flags)
        : root_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), file_(openBeneath(relative, flags))
    {
        if (file_.get() < 0 || ::fstat(file_.get(), &info_) != 0 || !S_ISREG(info_.st_mode))
            info_.st_size = -1;
    }
    bool ok() const { return info_.st_size >= 0; }
    int get() const { return file_.get(); }
    off_t size() const { return info_.st_size; }

private:
    int openBeneath(const std::string& relative, int flags) const
    {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
        // Retried as the layer retries a lookup that a rename elsewhere raced.
        int fd = -1;
        for (int tries = 0; tries < RACED_TRIES; ++tries) {
            fd = static_cast<int>(::syscall(SYS_openat2, root_.get(), relative.c_str(), &how, sizeof how));
            if (fd >= 0 || errno != EAGAIN)
                break;
        }
        return fd;
    }

    Descriptor root_;
    Descriptor file_;
    struct stat info_ {};
};

// The whole file mapped shared and read-write, as the layer maps a switch.
class Mapping {
public:
    Mapping(const std::string& root, const std::string& relative)
    {
        const TreeFile file(root, relative, O_RDWR);
        if (!file.ok() || file.size() <= 0)
            return;
        void* base =
            ::mmap(nullptr, static_cast<size_t>(file.size()), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
        if (base == MAP_FAILED)
            return;
        base_ = static_cast<volatile uint8_t*>(base);
        bytes_ = static_cast<size_t>(file.size());
    }
    ~Mapping()
    {
        if (base_)
            (void)::munmap(const_cast<uint8_t*>(base_), bytes_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    uint32_t read32(size_t offset) const
    {
        if (!base_ || offset + 4 > bytes_)
            return 0xFFFFFFFF;
        return *reinterpret_cast<volatile const uint32_t*>(base_ + offset);
    }

private:
    volatile uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
};

uint32_t readConfig(const std::string& root, const std::string& relative, off_t offset)
{
    const TreeFile file(root, relative, O_RDONLY);
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (file.ok())
        (void)::pread(file.get(), bytes, sizeof bytes, offset);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

struct Slot {
    std::string driveConfig;     // relative to the root
    std::string switchRegisters; // relative to the root
};

constexpr char DEVICES[] = "bus/pci/devices/";

// The switches' upstream ports, in address order, and per switch its two
// drives behind the downstream ports 1 and 2, found as the service finds them.
std::vector<Slot> findSlots(const std::string& root)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir((root + "/" + DEVICES).c_str())) {
        while (const dirent* entry = ::readdir(dir))
            names.push_back(entry->d_name);
        (void)::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<Slot> slots;
    for (const std::string& name : names) {
        // Upstream ports are device 0; the layer searches domain 0000 only.
        const std::optional<PciAddress> address = parsePciAddress(name);
        if (!address || address->domain != 0 || address->device != 0)
            continue;
        const std::string config = DEVICES + name + "/config";
        const uint32_t ids = readConfig(root, config, 0);
        if (ids != (uint32_t{SWITCH_DEVICE} << 16 | SWITCH_VENDOR))
            continue;
        const unsigned internalBus = readConfig(root, config, BUS_NUMBERS) >> 8 & 0xFF;
        for (unsigned port = 1; port <= 2 && slots.size() < MAX_SLOTS; ++port) {
            const PciAddress downstream{0, static_cast<uint8_t>(internalBus), static_cast<uint8_t>(port),
                                        address->function};
            const std::string portConfig = DEVICES + formatPciAddress(downstream) + "/config";
            const PciAddress drive{0, static_cast<uint8_t>(readConfig(root, portConfig, BUS_NUMBERS) >> 8), 0, 0};
            slots.push_back({DEVICES + formatPciAddress(drive) + "/config", DEVICES + name + "/resource0"});
        }
    }
    return slots;
}

uint32_t poll(const std::string& root, const Slot& slot)
{
    const uint32_t status = readConfig(root, slot.driveConfig, DRIVE_STATUS) & 0xFF;
    const Mapping registers(root, slot.switchRegisters);
    return status ^ registers.read32(LED_DATA);
}

} // namespace

int main()
{
    // Only ever a simulated tree: there is no default root.
    const char* root = std::getenv("PLXPCI_SYSFS_ROOT");
    if (!root || !*root) {
        std::fputs("poll_floor: set PLXPCI_SYSFS_ROOT to a simulated tree\n", stderr);
        return 2;
    }
    const std::vector<Slot> slots = findSlots(root);
    if (slots.empty()) {
        std::fprintf(stderr, "poll_floor: no switch under %s\n", root);
        return 1;
    }
    std::printf("poll_floor polls %zu slots\n", slots.size());
    (void)std::fflush(stdout);
    const timespec second{1, 0};
    // Keeps the reads from being left out.
    volatile uint32_t seen = 0;
    for (;;) {
        (void)::nanosleep(&second, nullptr);
        for (const Slot& slot : slots)
            seen = seen ^ poll(root, slot);
    }
}
