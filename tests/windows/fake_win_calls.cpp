/*
 * Implements the fake Windows calls and the shared record behind them: each keeper function first
 * stores what it was given in the FakeWindows singleton, and those that can fail then fail if a
 * test asked for it, otherwise returning a fixed handle, a real event or TRUE. Reports, handles,
 * debug texts and sleeps sit under one mutex, and each report wakes threads blocked in
 * waitForReports, so a test can wait for reports given on another thread. Tests set the failure
 * switches after reset and before the code under test runs.
 */
#include "tests/windows/fake_win_calls.h"

#include "service/windows/win_calls.h"

namespace fakewin {

FakeWindows& FakeWindows::instance()
{
    static FakeWindows fake;
    return fake;
}

void FakeWindows::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    failRegistration = false;
    eventCreationError = 0;
    failReports = false;
    onSleep = nullptr;
    registeredName.clear();
    registeredHandler = nullptr;
    eventRequests.clear();
    reports_.clear();
    handles_.clear();
    texts_.clear();
    sleeps_.clear();
}

SERVICE_STATUS_HANDLE FakeWindows::statusHandle()
{
    // A fixed non-null value, so tests can check that each report passes the handle that
    // registration returned.
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(static_cast<uintptr_t>(0x5E7));
}

std::vector<SERVICE_STATUS> FakeWindows::reports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::vector<SERVICE_STATUS_HANDLE> FakeWindows::reportHandles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_;
}

std::vector<std::wstring> FakeWindows::debugTexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

std::vector<DWORD> FakeWindows::sleeps() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

bool FakeWindows::waitForReports(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under the lock on every wakeup, so reports added before the wait
    // began still count; false means fewer than count reports arrived within timeout.
    return reported_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
}

void FakeWindows::addReport(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(status);
        // Both vectors grow together, so a report and its handle share an index.
        handles_.push_back(handle);
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    reported_.notify_all();
}

void FakeWindows::addDebugText(const wchar_t* text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.emplace_back(text);
}

void FakeWindows::addSleep(DWORD milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
}

} // namespace fakewin

using fakewin::FakeWindows;

namespace keeper {

SERVICE_STATUS_HANDLE registerServiceCtrlHandler(LPCWSTR serviceName, LPHANDLER_FUNCTION handler)
{
    FakeWindows& fake = FakeWindows::instance();
    fake.registeredName = serviceName;
    fake.registeredHandler = handler;
    if (fake.failRegistration) {
        ::SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return FakeWindows::statusHandle();
}

BOOL setServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status)
{
    FakeWindows& fake = FakeWindows::instance();
    // Recorded before the failure check, so a report that fails is still seen by tests.
    fake.addReport(handle, *status);
    if (fake.failReports) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE createEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    FakeWindows& fake = FakeWindows::instance();
    fake.eventRequests.push_back({security, manualReset, initialState, name});
    if (fake.eventCreationError) {
        ::SetLastError(fake.eventCreationError);
        return nullptr;
    }
    return ::CreateEventW(security, manualReset, initialState, name);
}

void sleepMilliseconds(DWORD milliseconds)
{
    FakeWindows& fake = FakeWindows::instance();
    fake.addSleep(milliseconds);
    if (fake.onSleep)
        fake.onSleep(milliseconds);
    // Long enough to let other threads run, short enough to keep the tests quick.
    ::Sleep(1);
}

void outputDebugString(LPCWSTR text)
{
    FakeWindows::instance().addDebugText(text);
}

} // namespace keeper
