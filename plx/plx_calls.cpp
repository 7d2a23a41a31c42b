// The seven calls, over the kernel's PCI files under the root folder.
#include <cstring>
#include <vector>

#include "plx/device_list.h"
#include "plx/key_match.h"
#include "plx/os_files.h"
#include "plx/plx_api.h"

namespace {

// A scan searches with index 0, 1, 2, ... in a row; listing the devices
// once, at index 0, keeps the scan linear in the number of devices.
const std::vector<plx::PciDevice>& devicesForSearch(uint16_t index)
{
    // The list lives between calls: index 0 lists again, any other index reuses the last list, so
    // devices that change after an index-0 search stay unseen until the next one.
    static std::vector<plx::PciDevice> listed;
    static bool haveList = false;
    if (index == 0 || !haveList) {
        listed = plx::listDevices();
        haveList = true;
    }
    return listed;
}

bool isOpen(const SwitchPortHandle* handle)
{
    // A handle zeroed by PlxPci_DeviceClose fails both the magic and the registers test.
    return handle && handle->openMagic == PLX_HANDLE_OPEN_MAGIC && handle->registers;
}

PlxStatus checkRegister(const SwitchPortHandle* handle, uint32_t offset)
{
    if (!isOpen(handle))
        return SDK_STATUS_NOT_OPEN;
    // The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFFC plus 4 is 2^32, not 0, and
    // fails against any smaller register file.
    if (offset % 4 != 0 || uint64_t{offset} + 4 > handle->registerBytes)
        return SDK_STATUS_BAD_OFFSET;
    return SDK_STATUS_SUCCESS;
}

} // namespace

extern "C" {

PLXAPI PlxStatus PlxPci_DeviceFindEx(SwitchPortKey* key, uint16_t deviceNumber, uint32_t accessMode,
                                     void* /*modeProperties*/)
{
    if (!key || accessMode != PLX_ACCESS_MODE_PCI)
        return SDK_STATUS_INVALID_ARGUMENT;
    // Only devices matching the key are counted: with deviceNumber 1 the first match is skipped
    // and the second goes to writeIdentity.
    uint16_t seen = 0;
    for (const plx::PciDevice& device : devicesForSearch(deviceNumber)) {
        if (!keyMatches(*key, device.address, device.vendorId, device.deviceId))
            continue;
        if (seen++ == deviceNumber) {
            writeIdentity(*key, device.address, device.vendorId, device.deviceId);
            return SDK_STATUS_SUCCESS;
        }
    }
    return SDK_STATUS_NOT_FOUND;
}

PLXAPI PlxStatus PlxPci_DeviceFind(SwitchPortKey* key, uint16_t deviceNumber)
{
    return PlxPci_DeviceFindEx(key, deviceNumber, PLX_ACCESS_MODE_PCI, nullptr);
}

PLXAPI PlxStatus PlxPci_DeviceOpen(SwitchPortKey* key, SwitchPortHandle* handle)
{
    if (!key || !handle)
        return SDK_STATUS_INVALID_ARGUMENT;
    // Checked before any file is touched: an out-of-range device or function, or an all-ones
    // domain left as a search wildcard, has no folder to map.
    if (key->device > 31 || key->function > 7 || key->domain == 0xFFFF)
        return SDK_STATUS_NO_DEVICE;
    const PciAddress address{key->domain, key->bus, key->device, key->function};
    plx::os::Mapping mapping;
    switch (plx::os::mapReadWrite(plx::os::RootFolder(plx::os::sysfsRoot()), plx::deviceFolder(address) + "/resource0",
                                  mapping)) {
    case plx::os::MapResult::Ok: break;
    case plx::os::MapResult::Missing: return SDK_STATUS_NO_DEVICE;
    case plx::os::MapResult::Empty:
    case plx::os::MapResult::Failed: return SDK_STATUS_MAP_FAILED;
    }
    // The handle is filled only after a successful map, so a failed open leaves it as it was.
    handle->key = *key;
    handle->registers = mapping.base;
    handle->registerBytes = mapping.bytes;
    handle->openMagic = PLX_HANDLE_OPEN_MAGIC;
    return SDK_STATUS_SUCCESS;
}

PLXAPI PlxStatus PlxPci_DeviceClose(SwitchPortHandle* handle)
{
    if (!isOpen(handle))
        return SDK_STATUS_NOT_OPEN;
    // Unmaps with the size recorded at open; the memset then clears the magic, so a second close
    // returns SDK_STATUS_NOT_OPEN.
    plx::os::unmap(plx::os::Mapping{handle->registers, handle->registerBytes});
    std::memset(static_cast<void*>(handle), 0, sizeof *handle);
    return SDK_STATUS_SUCCESS;
}

PLXAPI uint32_t PlxPci_PciRegisterRead(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                                       PlxStatus* status)
{
    PlxStatus result = SDK_STATUS_SUCCESS;
    // All ones is returned on every failure, the same value a PCI read of an absent device gives.
    uint32_t value = 0xFFFFFFFF;
    unsigned char bytes[4];
    if (offset % 4 != 0) {
        result = SDK_STATUS_BAD_OFFSET;
    } else if (device > 31 || function > 7) {
        result = SDK_STATUS_NO_DEVICE;
    } else {
        // Domain 0 only, since this call takes no domain.
        const PciAddress address{0, bus, device, function};
        switch (plx::os::readAt(plx::os::RootFolder(plx::os::sysfsRoot()), plx::deviceFolder(address) + "/config",
                                offset, bytes, sizeof bytes)) {
        case plx::os::ReadResult::Ok:
            // PCI configuration space is little-endian: bytes 34 12 00 00 give 0x1234.
            value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
            break;
        case plx::os::ReadResult::Missing: result = SDK_STATUS_NO_DEVICE; break;
        case plx::os::ReadResult::Short:
        case plx::os::ReadResult::Failed: result = SDK_STATUS_IO_ERROR; break;
        }
    }
    // status may be null; the caller then sees a failure only as the all-ones value.
    if (status)
        *status = result;
    return value;
}

PLXAPI uint32_t PlxPci_PlxMappedRegisterRead(SwitchPortHandle* handle, uint32_t offset, PlxStatus* status)
{
    const PlxStatus result = checkRegister(handle, offset);
    uint32_t value = 0xFFFFFFFF;
    if (result == SDK_STATUS_SUCCESS)
        value = *reinterpret_cast<volatile uint32_t*>(handle->registers + offset);
    if (status)
        *status = result;
    return value;
}

PLXAPI PlxStatus PlxPci_PlxMappedRegisterWrite(SwitchPortHandle* handle, uint32_t offset, uint32_t value)
{
    const PlxStatus result = checkRegister(handle, offset);
    if (result == SDK_STATUS_SUCCESS)
        *reinterpret_cast<volatile uint32_t*>(handle->registers + offset) = value;
    return result;
}

} // extern "C"
