// poll_floor: the least one slotlampd pass can cost. Once a second it makes, per
// slot, exactly the system calls one poll must make on the device layer and
// nothing else: the drive's status read (open, pread, close of its config) and
// the switch's open, LED data read and close (open, fstat, mmap and close of
// its resource0, one 32-bit read, munmap). Everything else is done at start.
//   PLXPCI_SYSFS_ROOT=ROOT poll_floor
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

class Descriptor {
public:
    Descriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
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

// The whole file mapped shared and read-write, as the layer maps a switch.
class Mapping {
public:
    explicit Mapping(const std::string& path)
    {
        const Descriptor fd(path, O_RDWR);
        struct stat info;
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || info.st_size <= 0)
            return;
        void* base = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                            fd.get(), 0);
        if (base == MAP_FAILED)
            return;
        base_ = static_cast<volatile uint8_t*>(base);
        bytes_ = static_cast<size_t>(info.st_size);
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

uint32_t readConfig(const std::string& path, off_t offset)
{
    const Descriptor fd(path, O_RDONLY);
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (fd.get() >= 0)
        (void)::pread(fd.get(), bytes, sizeof bytes, offset);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

struct Slot {
    std::string driveConfig;
    std::string switchRegisters;
};

// The switches' upstream ports, in address order, and per switch its two
// drives behind the downstream ports 1 and 2, found as the service finds them.
std::vector<Slot> findSlots(const std::string& devices)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(devices.c_str())) {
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
        const uint32_t ids = readConfig(devices + "/" + name + "/config", 0);
        if (ids != (uint32_t{SWITCH_DEVICE} << 16 | SWITCH_VENDOR))
            continue;
        const unsigned internalBus = readConfig(devices + "/" + name + "/config", BUS_NUMBERS) >> 8 & 0xFF;
        for (unsigned port = 1; port <= 2 && slots.size() < MAX_SLOTS; ++port) {
            const PciAddress downstream{0, static_cast<uint8_t>(internalBus), static_cast<uint8_t>(port),
                                        address->function};
            const std::string portConfig = devices + "/" + formatPciAddress(downstream) + "/config";
            const PciAddress drive{0, static_cast<uint8_t>(readConfig(portConfig, BUS_NUMBERS) >> 8), 0, 0};
            slots.push_back({devices + "/" + formatPciAddress(drive) + "/config",
                             devices + "/" + name + "/resource0"});
        }
    }
    return slots;
}

uint32_t poll(const Slot& slot)
{
    const uint32_t status = readConfig(slot.driveConfig, DRIVE_STATUS) & 0xFF;
    const Mapping registers(slot.switchRegisters);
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
    const std::vector<Slot> slots = findSlots(std::string(root) + "/bus/pci/devices");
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
            seen = seen ^ poll(slot);
    }
}
