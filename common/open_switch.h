// A switch opened through its key, closed again when it goes out of scope.
#pragma once

#include "plx/plx_api.h"

class OpenSwitch {
public:
    explicit OpenSwitch(SwitchPortKey* key) : status_(PlxPci_DeviceOpen(key, &handle_)) {}
    ~OpenSwitch()
    {
        // A failed open leaves nothing to close.
        if (isOpen())
            (void)PlxPci_DeviceClose(&handle_);
    }
    OpenSwitch(const OpenSwitch&) = delete;
    OpenSwitch& operator=(const OpenSwitch&) = delete;

    bool isOpen() const { return status_ == SDK_STATUS_SUCCESS; }
    SwitchPortHandle* handle() { return &handle_; }

private:
    SwitchPortHandle handle_{};
    PlxStatus status_;
};
