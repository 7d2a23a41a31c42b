// Cards on the in-process fake, numbered as the simulated trees number them,
// and a variant with either program's policy that records the service's
// messages and pauses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/slot_table.h"
#include "service/linux/slotlampd_policy.h"
#include "service/service_variant.h"
#include "service/windows/keeper_policy.h"
#include "tests/support/card_layout.h"
#include "tests/support/plx_fake.h"

namespace servicetest {

// Switch n's buses, where the simulated trees put them.
inline uint8_t upstreamBus(int n)
{
    return simcard::switchAddresses(n).upstream.bus;
}
inline uint8_t internalBus(int n)
{
    return simcard::switchAddresses(n).downstream[0].bus;
}
inline uint8_t driveBus(int n, int drive)
{
    return simcard::switchAddresses(n).drive[drive].bus;
}

constexpr uint16_t STATUS_OFFSET = 0x44;
constexpr uint16_t PORT_OFFSET = 0x78;
constexpr uint32_t DATA_REGISTER = 0x2B8;
constexpr uint32_t TRIGGER_REGISTER = 0x2C0;
constexpr uint32_t TRIGGER_VALUE = 0x86033;

// The fake, emptied for the next test.
inline plxfake::FakePlx& freshFake()
{
    plxfake::FakePlx& fake = plxfake::FakePlx::instance();
    fake.reset();
    return fake;
}

// Adds the next switch with its two drives' status bytes and its LED data word.
inline void addFakeSwitch(plxfake::FakePlx& fake, uint8_t status0, uint8_t status1, uint32_t ledWord)
{
    int n = 0;
    for (const plxfake::Device& device : fake.devices)
        n += device.vendorId == 0x10B5;
    const simcard::SwitchAddresses a = simcard::switchAddresses(n);
    fake.devices.push_back({0, a.upstream.bus, 0, 0, 0x10B5, 0x8718});
    fake.setConfig(a.upstream.bus, 0, 0, 0x18, uint32_t{a.downstream[0].bus} << 8);
    for (int d = 0; d < 2; ++d) {
        const PciAddress& port = a.downstream[d];
        fake.setConfig(port.bus, port.device, 0, 0x18, uint32_t{a.drive[d].bus} << 8);
        fake.setConfig(a.drive[d].bus, 0, 0, STATUS_OFFSET, d == 0 ? status0 : status1);
        fake.setConfig(port.bus, port.device, 0, PORT_OFFSET, 0); // no link
    }
    fake.setRegister(a.upstream.bus, DATA_REGISTER, ledWord);
}

// Reads of one drive's status byte among the recorded calls.
inline size_t statusReads(const plxfake::FakePlx& fake, uint8_t bus)
{
    size_t count = 0;
    for (const plxfake::Call& call : fake.callsOf(plxfake::Op::PciRegisterRead))
        if (call.args[0] == bus && call.args[3] == STATUS_OFFSET)
            ++count;
    return count;
}

inline size_t portStatusReads(const plxfake::FakePlx& fake)
{
    size_t count = 0;
    for (const plxfake::Call& call : fake.callsOf(plxfake::Op::PciRegisterRead))
        if (call.args[3] == PORT_OFFSET)
            ++count;
    return count;
}

// The (register, value) pairs written, in order.
inline std::vector<std::pair<uint32_t, uint32_t>> registerWrites(const plxfake::FakePlx& fake)
{
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const plxfake::Call& call : fake.callsOf(plxfake::Op::MappedRegisterWrite))
        writes.emplace_back(call.args[1], call.args[2]);
    return writes;
}

// LED codes of the letters the services write.
inline uint32_t codeOf(char letter)
{
    switch (letter) {
    case 'a': return 0;
    case 'b': return 1;
    case 'd': return 3;
    case 'f': return 6;
    case 'g': return 7;
    }
    return 0xEE; // a letter the services never write
}

// What writing `letters` to `drive` from word `v` must put on the switch: each
// word, then the trigger.
inline std::vector<std::pair<uint32_t, uint32_t>> expectedWrites(const std::string& letters, int drive, uint32_t v)
{
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (char letter : letters) {
        const uint32_t word = drive == 0 ? 0x51000000u | (v & 0x00FF0000u) | codeOf(letter) << 8
                                         : 0x51000000u | (v & 0x0000FF00u) | codeOf(letter) << 16;
        writes.emplace_back(DATA_REGISTER, word);
        writes.emplace_back(TRIGGER_REGISTER, TRIGGER_VALUE);
    }
    return writes;
}

// Letters written to `drive`, read back from the data words written.
inline std::string lettersWritten(const plxfake::FakePlx& fake, int drive)
{
    std::string letters;
    for (uint32_t word : fake.writesTo(DATA_REGISTER)) {
        const uint32_t code = (word >> (drive == 0 ? 8 : 16)) & 0xFF;
        letters += code < 8 ? "abcde?fg"[code] : '?';
    }
    return letters;
}

struct Seams {
    std::vector<std::string> messages;
    std::vector<unsigned> pauses;

    // The policy of slotkeeper or of slotlampd, as each program fills it.
    ServiceVariant variant(bool keeper)
    {
        return ServiceVariant{
            keeper ? SLOTKEEPER_POLICY : SLOTLAMPD_POLICY,
            [this](const std::string& line) { messages.push_back(line); },
            [this](unsigned milliseconds) { pauses.push_back(milliseconds); },
        };
    }
};

} // namespace servicetest
