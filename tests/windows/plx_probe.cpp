// plx_probe: works PlxApi720.dll from a Windows process for the Wine tests.
//   plx_probe hold OFFSET VALUE MARKER   opens the first switch, writes VALUE
//       (hexadecimal) to register OFFSET, creates MARKER and keeps the switch
//       open until MARKER is gone again (at most 20 s), then closes it.
//   plx_probe no-root   searches for a switch with PLXPCI_SYSFS_ROOT cleared,
//       from the root of drive C:; succeeds when none is found.
// Exit status: 0 done, 1 not as asked, 2 bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "plx/plx_api.h"

namespace {

SwitchPortKey switchKey()
{
    SwitchPortKey key;
    std::memset(&key, 0xFF, sizeof key);
    key.vendorId = 0x10B5;
    key.deviceId = 0x8718;
    return key;
}

int hold(uint32_t offset, uint32_t value, const wchar_t* marker)
{
    SwitchPortKey key = switchKey();
    PlxStatus status = PlxPci_DeviceFind(&key, 0);
    if (status != SDK_STATUS_SUCCESS) {
        std::printf("search: %u\n", status);
        return 1;
    }
    SwitchPortHandle handle{};
    status = PlxPci_DeviceOpen(&key, &handle);
    if (status != SDK_STATUS_SUCCESS) {
        std::printf("open: %u\n", status);
        return 1;
    }
    status = PlxPci_PlxMappedRegisterWrite(&handle, offset, value);
    int result = status == SDK_STATUS_SUCCESS ? 0 : 1;
    if (result != 0) {
        std::printf("write: %u\n", status);
    } else {
        const HANDLE file = ::CreateFileW(marker, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::printf("marker: error %lu\n", ::GetLastError());
            result = 1;
        } else {
            (void)::CloseHandle(file);
            for (int waited = 0; waited < 2000 && ::GetFileAttributesW(marker) != INVALID_FILE_ATTRIBUTES; ++waited)
                ::Sleep(10);
        }
    }
    (void)PlxPci_DeviceClose(&handle);
    return result;
}

int noRoot()
{
    (void)::SetEnvironmentVariableW(L"PLXPCI_SYSFS_ROOT", nullptr);
    if (!::SetCurrentDirectoryW(L"C:\\"))
        return 1;
    SwitchPortKey key = switchKey();
    const PlxStatus status = PlxPci_DeviceFind(&key, 0);
    std::printf("search: %u\n", status);
    return status == SDK_STATUS_SUCCESS ? 1 : 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"hold" && argc == 5)
        return hold(static_cast<uint32_t>(std::wcstoul(argv[2], nullptr, 16)),
                    static_cast<uint32_t>(std::wcstoul(argv[3], nullptr, 16)), argv[4]);
    if (verb == L"no-root" && argc == 2)
        return noRoot();
    std::fputs("usage: plx_probe hold OFFSET VALUE MARKER | no-root\n", stderr);
    return 2;
}
