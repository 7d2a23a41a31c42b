// Whether a PCI tree (the kernel's own /sys, or one of our simulated ones)
// offers the device layer what it reads, and the panel's Eject its hot-plug
// slots, the same way:
//   guest_tree_check LABEL ROOT KIND=DDDD:BB:DD.F...
// checks each named device, then every device and every slot of the tree.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/realkernel/guest_check.h"

namespace fs = std::filesystem;

namespace {

// Configuration-space offsets: BAR 0, the header type byte, and the secondary bus number of a
// bridge.
constexpr uint16_t BAR0_OFFSET = 0x10;
constexpr uint16_t HEADER_TYPE_OFFSET = 0x0E;
constexpr uint16_t SECONDARY_BUS_OFFSET = 0x19;

// Reads four bytes at offset as a little-endian dword, so bytes 34 12 E8 11 give 0x11E81234. It
// fails when the file ends before offset + 4.
bool readConfigDword(const fs::path& config, uint16_t offset, uint32_t& value)
{
    std::ifstream in(config, std::ios::binary);
    unsigned char bytes[4];
    if (!in.seekg(offset) || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return false;
    value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return true;
}

// Empty when the device offers what the layer reads; else what is wrong.
// `devices` is the tree's devices/ folder, resolved.
std::string problems(const fs::path& root, const fs::path& devices, const std::string& name)
{
    const fs::path entry = root / "bus/pci/devices" / name;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(entry, error)))
        return "bus/pci/devices/" + name + " is not a link";
    const fs::path folder = fs::canonical(entry, error);
    // Comparing with devices plus "/" means that a sibling folder whose name merely begins with
    // "devices" does not count as inside it.
    if (error || folder.string().compare(0, devices.string().size() + 1, devices.string() + "/") != 0)
        return "bus/pci/devices/" + name + " does not lead into devices/";

    for (const char* file : {"config", "vendor", "device", "class", "resource"})
        if (!fs::is_regular_file(folder / file, error))
            return std::string("no ") + file;
    const uintmax_t configBytes = fs::file_size(folder / "config", error);
    // 256 bytes is the conventional configuration space and 4096 the extended one. Any other size
    // is reported.
    if (configBytes != 256 && configBytes != 4096)
        return "config has " + std::to_string(configBytes) + " bytes";

    guest::Bar0 bar0;
    if (!guest::readBar0(folder / "resource", bar0))
        return "resource has no first line";
    const uint64_t bar = bar0.bytes, start = bar0.start;
    // The address in the BAR 0 register and the resource file's first line tell one story.
    uint32_t register0 = 0;
    if (!readConfigDword(folder / "config", BAR0_OFFSET, register0))
        return "config cannot be read";
    // Bit 0 set marks an I/O BAR with two flag bits; otherwise four flag bits are dropped, so
    // 0xFE00000C becomes 0xFE000000.
    const uint32_t address = register0 & (register0 & 1 ? ~0x3u : ~0xFu);
    // The register and the resource line must agree on whether BAR 0 exists. When it does, the low
    // 32 bits of its start must match.
    if ((address != 0) != (bar != 0))
        return "BAR 0 register " + guest::hex32(register0) + " but " + std::to_string(bar) + " bytes in resource";
    if (bar != 0 && address != static_cast<uint32_t>(start))
        return "BAR 0 register " + guest::hex32(register0) + " but resource starts at " + guest::hex32(start);
    const fs::path resource0 = folder / "resource0";
    const bool haveResource0 = fs::exists(resource0, error);
    if (bar == 0)
        return haveResource0 ? "resource0 without BAR 0" : "";
    if (!haveResource0)
        return "BAR 0 of " + std::to_string(bar) + " bytes but no resource0";
    struct stat info;
    if (::stat(resource0.c_str(), &info) != 0)
        return "resource0 cannot be examined";
    // The permission bits must be exactly 0600. Otherwise they are reported as four octal digits,
    // for example "resource0 has mode 0644".
    if ((info.st_mode & 07777) != 0600) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("resource0 has mode ") + mode;
    }
    // The mappable file must be exactly as long as BAR 0.
    if (static_cast<uint64_t>(info.st_size) != bar)
        return "resource0 has " + std::to_string(info.st_size) + " bytes, BAR 0 " + std::to_string(bar);
    return "";
}

std::string wholeFile(const fs::path& file)
{
    // A missing file reads as empty, which the slot checks then report as a wrong address or power
    // value.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "DDDD:BB" of the bus behind every bridge of the tree, as a slot's address names it.
std::set<std::string> bridgedBuses(const fs::path& root)
{
    std::set<std::string> buses;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "bus/pci/devices", error)) {
        uint32_t header = 0, buses0 = 0;
        const fs::path config = entry.path() / "config";
        // The dword at 0x0C carries the header type in bits 16 to 22, with the multi-function bit
        // masked off; type 1 is a bridge. The dword at 0x18 has the secondary bus in byte 1.
        if (!readConfigDword(config, HEADER_TYPE_OFFSET & ~3, header) || (header >> 16 & 0x7F) != 1 ||
            !readConfigDword(config, SECONDARY_BUS_OFFSET & ~3, buses0))
            continue;
        char bus[8];
        std::snprintf(bus, sizeof bus, "%02x", static_cast<unsigned>(buses0 >> 8 & 0xFF));
        // The first five characters of the device name are "DDDD:", so device 0000:00:1c.0 with
        // secondary bus 2 adds "0000:02".
        buses.insert(entry.path().filename().string().substr(0, 5) + bus);
    }
    return buses;
}

// Empty when the slot folder holds what the Eject reads and writes, as pciehp
// makes it: an address "DDDD:BB:DD" and a line feed that names the bus behind
// a bridge, and a power file reading 0 or 1.
std::string slotProblems(const fs::path& slot, const std::set<std::string>& buses)
{
    const std::string address = wholeFile(slot / "address");
    unsigned domain = 0, bus = 0, device = 0;
    char end = 0;
    // Exactly eleven characters, for example "0000:02:00\n". The %c must catch the line feed, so a
    // missing or extra character fails.
    if (address.size() != 11 || std::sscanf(address.c_str(), "%4x:%2x:%2x%c", &domain, &bus, &device, &end) != 4 ||
        end != '\n')
        return "address reads '" + address + "'";
    // The first seven characters, "DDDD:BB", must be a bus found behind some bridge.
    if (buses.count(address.substr(0, 7)) == 0)
        return "address " + address.substr(0, 7) + " is no bridge's secondary bus";
    const std::string power = wholeFile(slot / "power");
    if (power != "0\n" && power != "1\n")
        return "power reads '" + power + "'";
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    guest::refuseOutsideTestGuest("guest_tree_check");
    if (argc < 3) {
        std::fprintf(stderr, "usage: guest_tree_check LABEL ROOT KIND=DDDD:BB:DD.F...\n");
        return 2;
    }
    const std::string label = argv[1];
    const fs::path root = argv[2];
    std::error_code error;
    // Resolved once, so each device's canonical folder can be compared against it.
    const fs::path devices = fs::canonical(root / "devices", error);
    guest::Report report;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        // An argument without '=' makes find return npos; npos + 1 wraps to 0, so kind and name
        // both become the whole argument.
        const std::string kind = arg.substr(0, equals), name = arg.substr(equals + 1);
        const std::string why = problems(root, devices, name);
        report.check(label + ": " + kind + " " + name + " offers config and resource0 as the layer reads them",
                     why.empty(), why);
    }

    std::string every;
    int count = 0;
    // Every device is checked, not only the named ones. Their problems are joined with "; " into a
    // single failure message.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "bus/pci/devices", error)) {
        const std::string name = entry.path().filename().string();
        const std::string why = problems(root, devices, name);
        if (!why.empty())
            every += (every.empty() ? "" : "; ") + name + ": " + why;
        ++count;
    }
    // An empty devices folder fails with "no devices" rather than passing vacuously.
    report.check(label + ": every device (" + std::to_string(count) + ") does the same", count > 0 && every.empty(),
                 count == 0 ? "no devices" : every);

    const std::set<std::string> buses = bridgedBuses(root);
    std::string slots;
    int slotCount = 0;
    // A missing slots folder sets error and yields no entries, so the check below fails with "no
    // slots".
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "bus/pci/slots", error)) {
        const std::string why = slotProblems(entry.path(), buses);
        if (!why.empty())
            slots += (slots.empty() ? "" : "; ") + entry.path().filename().string() + ": " + why;
        ++slotCount;
    }
    report.check(label + ": every hot-plug slot (" + std::to_string(slotCount) +
                     ") has an address behind a bridge and a power file",
                 slotCount > 0 && slots.empty(), slotCount == 0 ? "no slots" : slots);
    // Any failed check, whether per device, per tree or per slot, makes the exit status 1.
    return report.failed() == 0 ? 0 : 1;
}
