// An in-process stand-in for the device layer: it records every call with its
// arguments and answers from tables the test fills; any call can be made to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "plx/plx_api.h"

namespace plxfake {

enum class Op {
    DeviceFind,
    DeviceFindEx,
    DeviceOpen,
    DeviceClose,
    PciRegisterRead,
    MappedRegisterRead,
    MappedRegisterWrite
};

const char* opName(Op op);

// One call. Arguments, by call:
//   DeviceFind / DeviceFindEx: index (then access mode)
//   DeviceOpen / DeviceClose: bus, device, function of the key or handle
//   PciRegisterRead: bus, device, function, offset
//   MappedRegisterRead: bus of the open handle, offset
//   MappedRegisterWrite: bus of the open handle, offset, value
struct Call {
    Op op;
    std::vector<uint32_t> args;
    PlxStatus status; // what the call reported
    std::string text() const;
};

struct Device {
    uint16_t domain;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint16_t vendorId;
    uint16_t deviceId;
};

class FakePlx {
public:
    // The one fake of the process; reset() between tests.
    static FakePlx& instance();
    void reset();

    // Devices in search order; searches match them as the real layer does.
    std::vector<Device> devices;
    // Off: searches disregard the key's device number, so they can find a device that is not 0.
    bool matchDeviceNumber = true;

    // Configuration dwords; a read of an unknown one fails with all ones.
    void setConfig(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value);
    // Successive reads take these values in turn; the last one stays.
    void queueConfig(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, std::vector<uint32_t> values);

    // Mapped registers of the switch whose upstream port is on `bus`; unknown ones read 0.
    void setRegister(uint8_t bus, uint32_t offset, uint32_t value);
    uint32_t registerValue(uint8_t bus, uint32_t offset) const;

    // Decides the status of each call before it acts; SDK_STATUS_SUCCESS lets it act.
    std::function<PlxStatus(const Call&)> statusFor;
    // Convenience: make every call of `op` for which `when` holds fail.
    void failWhen(Op op, std::function<bool(const Call&)> when = nullptr);

    std::vector<Call> calls;
    std::vector<Call> callsOf(Op op) const;
    // Values written to one register, in order, across all switches.
    std::vector<uint32_t> writesTo(uint32_t offset) const;
    int openHandles = 0;

    // Internals used by the fake calls.
    PlxStatus decide(Call& call);
    uint32_t readConfig(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, bool& known);

private:
    using ConfigKey = std::tuple<uint8_t, uint8_t, uint8_t, uint16_t>;
    std::map<ConfigKey, std::deque<uint32_t>> config_;
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> registers_;
    friend uint32_t fakeRegisterAccess(FakePlx&, uint8_t, uint32_t, const uint32_t*);
};

} // namespace plxfake
