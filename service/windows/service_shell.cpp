#include "service/windows/service_shell.h"

#include "service/windows/debug_output.h"
#include "service/windows/win_calls.h"

SERVICE_STATUS_HANDLE g_StatusHandle = nullptr;
SERVICE_STATUS g_ServiceStatus = {};
HANDLE g_StopEvent = nullptr;

namespace {

// One status report: the four fields that change, then SetServiceStatus. A
// failed report is told on the debug output and the service goes on.
void report(DWORD currentState, DWORD controlsAccepted, DWORD win32ExitCode, DWORD checkPoint)
{
    g_ServiceStatus.dwCurrentState = currentState;
    g_ServiceStatus.dwControlsAccepted = controlsAccepted;
    g_ServiceStatus.dwWin32ExitCode = win32ExitCode;
    g_ServiceStatus.dwCheckPoint = checkPoint;
    if (!keeper::setServiceStatus(g_StatusHandle, &g_ServiceStatus))
        keeper::debugText(L"Service ZARNCO_ORVANTA SetServiceStatus returned error.");
}

// The worker thread, started at once; its handle is closed with the object.
class WorkerThread {
public:
    WorkerThread() : handle_(::CreateThread(nullptr, 0, ServiceWorkerThread, nullptr, 0, nullptr)) {}
    ~WorkerThread()
    {
        if (handle_)
            (void)::CloseHandle(handle_);
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // A worker that could not be started leaves nothing to wait for: the
    // wait fails at once and the service goes on to stop.
    void waitForEnd() const { (void)::WaitForSingleObject(handle_, INFINITE); }

private:
    HANDLE handle_;
};

} // namespace

VOID WINAPI ServiceMain(DWORD /*argc*/, LPWSTR* /*argv*/)
{
    g_StatusHandle = keeper::registerServiceCtrlHandler(KEEPER_SERVICE_NAME, ServiceCtrlHandler);
    if (!g_StatusHandle)
        return;

    ZeroMemory(&g_ServiceStatus, sizeof g_ServiceStatus);
    g_ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    report(SERVICE_START_PENDING, 0, 0, 0);

    g_StopEvent = keeper::createEvent(nullptr, TRUE, FALSE, nullptr);
    if (!g_StopEvent) {
        const DWORD error = ::GetLastError();
        report(SERVICE_STOPPED, 0, error, 1);
        return;
    }

    report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0);

    {
        const WorkerThread worker;
        worker.waitForEnd();
    }

    (void)::CloseHandle(g_StopEvent);
    g_StopEvent = nullptr;
    report(SERVICE_STOPPED, 0, 0, 3);
}

VOID WINAPI ServiceCtrlHandler(DWORD controlCode)
{
    if (controlCode != SERVICE_CONTROL_STOP || g_ServiceStatus.dwCurrentState != SERVICE_RUNNING)
        return;
    report(SERVICE_STOP_PENDING, 0, 0, 4);
    (void)::SetEvent(g_StopEvent);
}
