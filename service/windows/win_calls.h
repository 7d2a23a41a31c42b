// The Windows calls of the service shell that tests stand in for: the status
// reports and the handler's registration, the stop event's creation, every
// sleep (the poll's pauses and the loop's second) and the debug output.
// win_calls.cpp passes them straight to Windows; the shell's tests link their
// own versions instead, to see every status report and to make calls fail.
#pragma once

#include <windows.h>

namespace keeper {

SERVICE_STATUS_HANDLE registerServiceCtrlHandler(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);
BOOL setServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);
HANDLE createEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
void sleepMilliseconds(DWORD milliseconds);
void outputDebugString(LPCWSTR text);

} // namespace keeper
