// slotkeeper: the start-up work, then the service dispatcher, which returns
// once the service has stopped.
#include <windows.h>

#include "service/windows/service_shell.h"
#include "service/windows/start_up.h"

int wmain(int /*argc*/, wchar_t** /*argv*/)
{
    SERVICE_TABLE_ENTRYW serviceTable[] = {
        {const_cast<LPWSTR>(KEEPER_SERVICE_NAME), ServiceMain},
        {nullptr, nullptr},
    };
    startSlotkeeper();
    // Fails at once when the program was not started by the service control manager.
    if (!::StartServiceCtrlDispatcherW(serviceTable))
        return static_cast<int>(::GetLastError());
    return 0;
}
