// Stands in for slotkeeper's Windows calls (service/windows/win_calls.h) in
// its tests: records every status report, debug text and sleep, and makes the
// handler's registration, the event's creation or a report fail on request.
// The stop event itself is a real event.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fakewin {

struct EventRequest {
    LPSECURITY_ATTRIBUTES security;
    BOOL manualReset;
    BOOL initialState;
    LPCWSTR name;
};

class FakeWindows {
public:
    static FakeWindows& instance();
    void reset();

    // What the calls do; set before the code under test runs.
    bool failRegistration = false;
    DWORD eventCreationError = 0; // non-zero: CreateEventW fails with this error
    bool failReports = false;
    std::function<void(DWORD milliseconds)> onSleep;

    // The handle that a successful registration returns.
    static SERVICE_STATUS_HANDLE statusHandle();

    // What the calls saw.
    std::wstring registeredName;
    LPHANDLER_FUNCTION registeredHandler = nullptr;
    std::vector<EventRequest> eventRequests;
    std::vector<SERVICE_STATUS> reports() const;
    std::vector<SERVICE_STATUS_HANDLE> reportHandles() const;
    std::vector<std::wstring> debugTexts() const;
    std::vector<DWORD> sleeps() const;
    // Waits until at least `count` reports were given; false after `timeout`.
    bool waitForReports(size_t count, std::chrono::milliseconds timeout) const;

    // Internals of the fake calls.
    void addReport(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status);
    void addDebugText(const wchar_t* text);
    void addSleep(DWORD milliseconds);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable reported_;
    std::vector<SERVICE_STATUS> reports_;
    std::vector<SERVICE_STATUS_HANDLE> handles_;
    std::vector<std::wstring> texts_;
    std::vector<DWORD> sleeps_;
};

} // namespace fakewin
