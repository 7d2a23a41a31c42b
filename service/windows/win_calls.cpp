/*
 * Each keeper function passes its arguments unchanged to the matching Windows call, using the
 * wide-character form where there is one, and returns that call's result; none adds checks or
 * state.
 */
#include "service/windows/win_calls.h"

namespace keeper {

SERVICE_STATUS_HANDLE registerServiceCtrlHandler(LPCWSTR serviceName, LPHANDLER_FUNCTION handler)
{
    return ::RegisterServiceCtrlHandlerW(serviceName, handler);
}

BOOL setServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status)
{
    return ::SetServiceStatus(handle, status);
}

HANDLE createEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return ::CreateEventW(security, manualReset, initialState, name);
}

void sleepMilliseconds(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

void outputDebugString(LPCWSTR text)
{
    ::OutputDebugStringW(text);
}

} // namespace keeper
