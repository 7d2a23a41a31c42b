// Our own device layer for the card's PCIe switch: the seven calls the
// programs make, backed by the kernel's PCI files (or a simulated tree).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#if defined(PLXAPI_BUILDING_DLL)
#define PLXAPI __declspec(dllexport)
#else
#define PLXAPI __declspec(dllimport)
#endif
#else
#define PLXAPI
#endif

// Status of every call. Only SDK_STATUS_SUCCESS is a success.
typedef uint32_t PlxStatus;

enum : uint32_t {
    SDK_STATUS_SUCCESS = 512,
    SDK_STATUS_INVALID_ARGUMENT = 0x301, // null pointer or unsupported access mode
    SDK_STATUS_NOT_FOUND = 0x302,        // no device matches the search key
    SDK_STATUS_NO_DEVICE = 0x303,        // the device or one of its files is missing
    SDK_STATUS_IO_ERROR = 0x304,         // short or failed read or write of a file
    SDK_STATUS_BAD_OFFSET = 0x305,       // misaligned, or outside the file or mapping
    SDK_STATUS_MAP_FAILED = 0x306,       // the register file is empty or cannot be mapped
    SDK_STATUS_NOT_OPEN = 0x307,         // the handle is not open
};

// Access mode of a search; PCI is the only one.
enum : uint32_t { PLX_ACCESS_MODE_PCI = 0 };

// A field whose bytes are all ones matches anything in a search.
struct SwitchPortKey {
    uint16_t domain;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint8_t reserved;
    uint16_t vendorId;
    uint16_t deviceId;
};

// An open device: its register file mapped into memory.
struct SwitchPortHandle {
    SwitchPortKey key;
    volatile uint8_t* registers;
    uint64_t registerBytes; // the register file's size when it was opened
    uint32_t openMagic;     // PLX_HANDLE_OPEN_MAGIC while open
};

enum : uint32_t { PLX_HANDLE_OPEN_MAGIC = 0x4F50454E };

extern "C" {

PLXAPI PlxStatus PlxPci_DeviceFind(SwitchPortKey* key, uint16_t deviceNumber);
PLXAPI PlxStatus PlxPci_DeviceFindEx(SwitchPortKey* key, uint16_t deviceNumber, uint32_t accessMode,
                                     void* modeProperties);
PLXAPI PlxStatus PlxPci_DeviceOpen(SwitchPortKey* key, SwitchPortHandle* handle);
PLXAPI PlxStatus PlxPci_DeviceClose(SwitchPortHandle* handle);
PLXAPI uint32_t PlxPci_PciRegisterRead(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                                       PlxStatus* status);
PLXAPI uint32_t PlxPci_PlxMappedRegisterRead(SwitchPortHandle* handle, uint32_t offset, PlxStatus* status);
PLXAPI PlxStatus PlxPci_PlxMappedRegisterWrite(SwitchPortHandle* handle, uint32_t offset, uint32_t value);
}
