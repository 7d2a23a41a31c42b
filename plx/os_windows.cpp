// The file operations on Windows. There is no kernel interface here that
// reaches the switch without its vendor's driver, so this build works only on
// a simulated tree under the folder that PLXPCI_SYSFS_ROOT names; without it
// there is no device at all.
#include "plx/os_files.h"

#include <windows.h>

namespace plx::os {

namespace {

std::wstring toWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    (void)::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string toUtf8(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    (void)::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length - 1));
    return narrow;
}

// The layer's paths are relative to the root. With no root they would name
// folders on the current drive, so there is no file at all: no root, no device.
bool underRoot(const RootFolder& root, const std::string& relative, std::string& path)
{
    if (root.path().empty())
        return false;
    path = root.path() + "/" + relative;
    return true;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle()
    {
        if (valid())
            (void)::CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

class FolderSearch {
public:
    FolderSearch(const std::wstring& pattern, WIN32_FIND_DATAW& entry)
        : handle_(::FindFirstFileW(pattern.c_str(), &entry))
    {
    }
    ~FolderSearch()
    {
        if (valid())
            (void)::FindClose(handle_);
    }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Files are shared every way: the simulated tree is changed by other
// processes while the programs have it open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

std::string sysfsRoot()
{
    const DWORD needed = ::GetEnvironmentVariableW(L"PLXPCI_SYSFS_ROOT", nullptr, 0);
    if (needed <= 1)
        return {};
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"PLXPCI_SYSFS_ROOT", value.data(), needed);
    if (length == 0 || length >= needed)
        return {};
    value.resize(length);
    return toUtf8(value.c_str());
}

std::vector<std::string> listFolder(const RootFolder& root, const std::string& relative)
{
    std::vector<std::string> names;
    std::string path;
    if (!underRoot(root, relative, path))
        return names;
    WIN32_FIND_DATAW entry;
    FolderSearch search(toWide(path) + L"\\*", entry);
    if (!search.valid())
        return names;
    do {
        const std::string name = toUtf8(entry.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileW(search.get(), &entry));
    return names;
}

ReadResult readAt(const RootFolder& root, const std::string& relative, uint64_t offset, void* buffer, size_t length)
{
    std::string path;
    if (!underRoot(root, relative, path))
        return ReadResult::Missing;
    FileHandle file(::CreateFileW(toWide(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return ReadResult::Missing;
    if (length > MAXDWORD)
        return ReadResult::Short;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(length), &got, &at))
        return ReadResult::Short;
    return got == length ? ReadResult::Ok : ReadResult::Short;
}

MapResult mapReadWrite(const RootFolder& root, const std::string& relative, Mapping& mapping)
{
    std::string path;
    if (!underRoot(root, relative, path))
        return MapResult::Missing;
    FileHandle file(::CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return MapResult::Missing;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size))
        return MapResult::Failed;
    if (size.QuadPart <= 0)
        return MapResult::Empty;
    // A shared view of the file itself: under Wine it is the file's own pages,
    // so a write is seen at once by a Linux reader of the file.
    FileHandle section(::CreateFileMappingW(file.get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
    if (!section.valid())
        return MapResult::Failed;
    void* base = ::MapViewOfFile(section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!base)
        return MapResult::Failed;
    // The view keeps the section and the file open after their handles close.
    mapping.base = static_cast<volatile uint8_t*>(base);
    mapping.bytes = static_cast<uint64_t>(size.QuadPart);
    return MapResult::Ok;
}

void unmap(const Mapping& mapping)
{
    if (mapping.base)
        (void)::UnmapViewOfFile(const_cast<uint8_t*>(mapping.base));
}

} // namespace plx::os
