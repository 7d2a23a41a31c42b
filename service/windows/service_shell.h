// slotkeeper's service shell: the status reports to the service control
// manager, the stop control and the worker thread that polls the slots.
#pragma once

#include <windows.h>

constexpr wchar_t KEEPER_SERVICE_NAME[] = L"ZARNCO_ORVANTA";

extern SERVICE_STATUS_HANDLE g_StatusHandle;
extern SERVICE_STATUS g_ServiceStatus;
extern HANDLE g_StopEvent;

// The service main function of the service table.
VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
// Acts on a stop request while the service runs; ignores everything else.
VOID WINAPI ServiceCtrlHandler(DWORD controlCode);
// Probes the switch, then polls every slot once a second until the stop event is set.
DWORD WINAPI ServiceWorkerThread(LPVOID parameter);
