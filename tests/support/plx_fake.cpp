/*
 * Implements the PlxPci_ device entry points against the single FakePlx returned by instance().
 * Each entry point builds a Call and lets decide() apply any failure rule added by failWhen. It
 * answers from the fake's devices list, its per-address config queues or its register map. It then
 * appends the Call with its final status to calls, whether the call succeeded or not. Opened
 * handles carry a magic value and raise openHandles, so tests can check that every open was
 * closed. State persists until reset() clears it.
 */
#include "tests/support/plx_fake.h"

#include <cstring>
#include <sstream>

#include "plx/key_match.h"

namespace plxfake {

// Returns "?" for a value outside the enumerators.
const char* opName(Op op)
{
    switch (op) {
    case Op::DeviceFind: return "DeviceFind";
    case Op::DeviceFindEx: return "DeviceFindEx";
    case Op::DeviceOpen: return "DeviceOpen";
    case Op::DeviceClose: return "DeviceClose";
    case Op::PciRegisterRead: return "PciRegisterRead";
    case Op::MappedRegisterRead: return "MappedRegisterRead";
    case Op::MappedRegisterWrite: return "MappedRegisterWrite";
    }
    return "?";
}

// Formats a call in lowercase hex; for example, args {3, 0, 0, 0x10} print as
// PciRegisterRead(0x3,0x0,0x0,0x10).
std::string Call::text() const
{
    std::ostringstream out;
    out << opName(op) << "(" << std::hex;
    for (size_t i = 0; i < args.size(); ++i)
        out << (i ? "," : "") << "0x" << args[i];
    out << ")";
    return out.str();
}

// A function-local static: one fake per process, shared by every entry point below and by all
// tests, so state carries over unless reset() is called.
FakePlx& FakePlx::instance()
{
    static FakePlx fake;
    return fake;
}

// Also drops every failWhen rule and turns device-number matching back on.
void FakePlx::reset()
{
    devices.clear();
    config_.clear();
    registers_.clear();
    matchDeviceNumber = true;
    statusFor = nullptr;
    calls.clear();
    openHandles = 0;
}

// A one-value queue, so every read of that address returns value; it replaces any queue set
// before.
void FakePlx::setConfig(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value)
{
    config_[{bus, device, function, offset}] = {value};
}

// Reads take the values in order, and the last one repeats. An empty vector leaves the address
// unknown, so reads of it fail with SDK_STATUS_NO_DEVICE.
void FakePlx::queueConfig(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, std::vector<uint32_t> values)
{
    config_[{bus, device, function, offset}] = std::deque<uint32_t>(values.begin(), values.end());
}

// Writes the map directly and records no Call.
void FakePlx::setRegister(uint8_t bus, uint32_t offset, uint32_t value)
{
    registers_[{bus, offset}] = value;
}

// Gives 0 for a register never set or written.
uint32_t FakePlx::registerValue(uint8_t bus, uint32_t offset) const
{
    const auto found = registers_.find({bus, offset});
    return found == registers_.end() ? 0 : found->second;
}

// Wraps the previous rule, so the newest rule is tried first. A call it does not match falls
// through to older rules and finally to success. A null when fails every call of op.
void FakePlx::failWhen(Op op, std::function<bool(const Call&)> when)
{
    auto previous = statusFor;
    statusFor = [op, when, previous](const Call& call) -> PlxStatus {
        if (call.op == op && (!when || when(call)))
            return SDK_STATUS_IO_ERROR;
        return previous ? previous(call) : SDK_STATUS_SUCCESS;
    };
}

std::vector<Call> FakePlx::callsOf(Op op) const
{
    std::vector<Call> found;
    for (const Call& call : calls)
        if (call.op == op)
            found.push_back(call);
    return found;
}

// Offset and value are args[1] and args[2], as MappedRegisterWrite records them; failed writes are
// included because every call is recorded.
std::vector<uint32_t> FakePlx::writesTo(uint32_t offset) const
{
    std::vector<uint32_t> values;
    for (const Call& call : calls)
        if (call.op == Op::MappedRegisterWrite && call.args[1] == offset)
            values.push_back(call.args[2]);
    return values;
}

// Stores the decided status in the call too; the entry points may later replace it with their own
// error.
PlxStatus FakePlx::decide(Call& call)
{
    call.status = statusFor ? statusFor(call) : SDK_STATUS_SUCCESS;
    return call.status;
}

// The front value is popped only while more than one remains, so the last one sticks: queue {0x08,
// 0xFF} reads 0x08, then 0xFF on every later read. Unknown addresses read 0xFFFFFFFF.
uint32_t FakePlx::readConfig(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, bool& known)
{
    const auto found = config_.find({bus, device, function, offset});
    known = found != config_.end() && !found->second.empty();
    if (!known)
        return 0xFFFFFFFF;
    std::deque<uint32_t>& values = found->second;
    const uint32_t value = values.front();
    if (values.size() > 1)
        values.pop_front();
    return value;
}

// Keyed by bus and offset alone, so handles to different devices on one bus share registers. A
// write is stored first, so the value returned is the one just written.
uint32_t fakeRegisterAccess(FakePlx& fake, uint8_t bus, uint32_t offset, const uint32_t* write)
{
    if (write)
        fake.registers_[{bus, offset}] = *write;
    return fake.registerValue(bus, offset);
}

namespace {

// Shared by both find entry points. An injected failure skips the search and is returned as is.
// Otherwise the index-th matching device, counting from 0, has its identity written into key; for
// example, index 1 takes the second match. No such device gives SDK_STATUS_NOT_FOUND.
PlxStatus find(Op op, SwitchPortKey* key, uint16_t index, uint32_t mode)
{
    FakePlx& fake = FakePlx::instance();
    Call call{op, {index}, 0};
    if (op == Op::DeviceFindEx)
        call.args.push_back(mode);
    PlxStatus status = fake.decide(call);
    if (status == SDK_STATUS_SUCCESS) {
        status = SDK_STATUS_NOT_FOUND;
        // A copy, so key is written only when a device is found.
        SwitchPortKey wanted = *key;
        if (!fake.matchDeviceNumber)
            wanted.device = 0xFF;
        uint16_t seen = 0;
        for (const Device& device : fake.devices) {
            const PciAddress address{device.domain, device.bus, device.device, device.function};
            // seen counts only devices that match, because && skips the increment when keyMatches
            // fails.
            if (keyMatches(wanted, address, device.vendorId, device.deviceId) && seen++ == index) {
                writeIdentity(*key, address, device.vendorId, device.deviceId);
                status = SDK_STATUS_SUCCESS;
                break;
            }
        }
    }
    call.status = status;
    fake.calls.push_back(call);
    return status;
}

} // namespace

} // namespace plxfake

using plxfake::Call;
using plxfake::FakePlx;
using plxfake::Op;

extern "C" {

PlxStatus PlxPci_DeviceFind(SwitchPortKey* key, uint16_t deviceNumber)
{
    // Plain find records only the index; the mode is pushed only for DeviceFindEx.
    return plxfake::find(Op::DeviceFind, key, deviceNumber, 0);
}

PlxStatus PlxPci_DeviceFindEx(SwitchPortKey* key, uint16_t deviceNumber, uint32_t accessMode, void*)
{
    return plxfake::find(Op::DeviceFindEx, key, deviceNumber, accessMode);
}

// Opens any key without checking it against devices; on success the handle is zeroed, given the
// key and marked open.
PlxStatus PlxPci_DeviceOpen(SwitchPortKey* key, SwitchPortHandle* handle)
{
    FakePlx& fake = FakePlx::instance();
    Call call{Op::DeviceOpen, {key->bus, key->device, key->function}, 0};
    const PlxStatus status = fake.decide(call);
    if (status == SDK_STATUS_SUCCESS) {
        std::memset(static_cast<void*>(handle), 0, sizeof *handle);
        handle->key = *key;
        handle->openMagic = PLX_HANDLE_OPEN_MAGIC;
        ++fake.openHandles;
    }
    fake.calls.push_back(call);
    return status;
}

PlxStatus PlxPci_DeviceClose(SwitchPortHandle* handle)
{
    FakePlx& fake = FakePlx::instance();
    Call call{Op::DeviceClose, {handle->key.bus, handle->key.device, handle->key.function}, 0};
    PlxStatus status = fake.decide(call);
    // The magic check overrides even an injected error, so closing a handle that is not open gives
    // SDK_STATUS_NOT_OPEN and leaves openHandles alone. Only a successful close clears the magic,
    // so a second close fails.
    if (handle->openMagic != PLX_HANDLE_OPEN_MAGIC)
        status = SDK_STATUS_NOT_OPEN;
    if (status == SDK_STATUS_SUCCESS) {
        handle->openMagic = 0;
        --fake.openHandles;
    }
    call.status = status;
    fake.calls.push_back(call);
    return status;
}

uint32_t PlxPci_PciRegisterRead(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, PlxStatus* status)
{
    FakePlx& fake = FakePlx::instance();
    Call call{Op::PciRegisterRead, {bus, device, function, offset}, 0};
    PlxStatus result = fake.decide(call);
    // 0xFFFFFFFF is returned whenever the read fails, whether by an injected error or an unknown
    // address; status may be null.
    uint32_t value = 0xFFFFFFFF;
    if (result == SDK_STATUS_SUCCESS) {
        bool known = false;
        value = fake.readConfig(bus, device, function, offset, known);
        if (!known)
            result = SDK_STATUS_NO_DEVICE;
    }
    call.status = result;
    fake.calls.push_back(call);
    if (status)
        *status = result;
    return value;
}

uint32_t PlxPci_PlxMappedRegisterRead(SwitchPortHandle* handle, uint32_t offset, PlxStatus* status)
{
    FakePlx& fake = FakePlx::instance();
    Call call{Op::MappedRegisterRead, {handle->key.bus, offset}, 0};
    PlxStatus result = fake.decide(call);
    // An injected failure wins over the open check; a handle that is not open reads 0xFFFFFFFF
    // with SDK_STATUS_NOT_OPEN.
    if (result == SDK_STATUS_SUCCESS && handle->openMagic != PLX_HANDLE_OPEN_MAGIC)
        result = SDK_STATUS_NOT_OPEN;
    uint32_t value = 0xFFFFFFFF;
    if (result == SDK_STATUS_SUCCESS)
        value = plxfake::fakeRegisterAccess(fake, handle->key.bus, offset, nullptr);
    call.status = result;
    fake.calls.push_back(call);
    if (status)
        *status = result;
    return value;
}

PlxStatus PlxPci_PlxMappedRegisterWrite(SwitchPortHandle* handle, uint32_t offset, uint32_t value)
{
    FakePlx& fake = FakePlx::instance();
    // The value is recorded even when the write then fails, but only a successful write reaches
    // the register map.
    Call call{Op::MappedRegisterWrite, {handle->key.bus, offset, value}, 0};
    PlxStatus result = fake.decide(call);
    if (result == SDK_STATUS_SUCCESS && handle->openMagic != PLX_HANDLE_OPEN_MAGIC)
        result = SDK_STATUS_NOT_OPEN;
    if (result == SDK_STATUS_SUCCESS)
        (void)plxfake::fakeRegisterAccess(fake, handle->key.bus, offset, &value);
    call.status = result;
    fake.calls.push_back(call);
    return result;
}

} // extern "C"
