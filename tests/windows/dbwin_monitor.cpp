// dbwin_monitor OUTPUT: a debug-output monitor for the Wine tests. It takes
// the DBWIN buffer as debug viewers do and appends every text that a process
// passes to OutputDebugString to OUTPUT, one text a line. OUTPUT appears only
// once the monitor is listening, so a test can wait for it. It runs until its
// Wine session ends.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (valid())
            (void)::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

class View {
public:
    explicit View(HANDLE section) : base_(::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0)) {}
    ~View()
    {
        if (base_)
            (void)::UnmapViewOfFile(base_);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    const void* get() const { return base_; }

private:
    void* base_;
};

// The buffer's layout: the writer's process id, then its text, ending in a zero.
constexpr DWORD BUFFER_BYTES = 4096;

int fail(const char* what)
{
    std::fprintf(stderr, "dbwin_monitor: %s failed (error %lu)\n", what, ::GetLastError());
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: dbwin_monitor OUTPUT\n", stderr);
        return 2;
    }
    Handle bufferReady(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    if (!bufferReady.valid())
        return fail("DBWIN_BUFFER_READY");
    Handle dataReady(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    if (!dataReady.valid())
        return fail("DBWIN_DATA_READY");
    Handle section(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, BUFFER_BYTES, L"DBWIN_BUFFER"));
    if (!section.valid())
        return fail("DBWIN_BUFFER");
    View view(section.get());
    if (!view.get())
        return fail("MapViewOfFile");
    Handle output(::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output.valid())
        return fail("CreateFileW of the output");

    const char* text = static_cast<const char*>(view.get()) + sizeof(DWORD);
    const size_t room = BUFFER_BYTES - sizeof(DWORD);
    for (;;) {
        if (!::SetEvent(bufferReady.get()))
            return fail("SetEvent");
        if (::WaitForSingleObject(dataReady.get(), INFINITE) != WAIT_OBJECT_0)
            return fail("WaitForSingleObject");
        // Written with WriteFile, unbuffered, so nothing is lost when the session ends.
        std::string line(text, strnlen(text, room));
        line += '\n';
        DWORD written = 0;
        if (!::WriteFile(output.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
            return fail("WriteFile");
    }
}
