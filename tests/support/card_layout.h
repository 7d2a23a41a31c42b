// Where the switches of a simulated ORVANTA DUO card sit on the PCI buses: the
// one layout shared by the simulated trees and by the cards that tests put on
// the in-process fake of the device layer.
#pragma once

#include <cstdint>

#include "plx/pci_address.h"

namespace simcard {

// Bus of the first switch's upstream port, unless a test chooses another.
constexpr uint8_t FIRST_BUS = 0x01;
// Each switch takes four buses: its upstream port's, its internal bus and one per drive.
constexpr int BUSES_PER_SWITCH = 4;

struct SwitchAddresses {
    PciAddress rootPort;
    PciAddress upstream;
    PciAddress downstream[2];
    PciAddress drive[2];
};

// How many switches fit between `firstBus` and bus ff.
constexpr int switchesFrom(uint8_t firstBus)
{
    return (256 - firstBus) / BUSES_PER_SWITCH;
}

// Where the n-th switch of a tree in `domain` sits: its upstream port on bus
// firstBus + 4n, its downstream ports (devices 1 and 2) on the next bus and
// its drives on the two after; its root port on bus 00, eight to a device.
// Trees in different domains use the same bus numbers, as separate PCI
// domains may.
constexpr SwitchAddresses switchAddresses(int n, uint16_t domain = 0, uint8_t firstBus = FIRST_BUS)
{
    const uint8_t base = static_cast<uint8_t>(firstBus + BUSES_PER_SWITCH * n);
    SwitchAddresses a{};
    a.rootPort = {domain, 0, static_cast<uint8_t>(1 + n / 8), static_cast<uint8_t>(n % 8)};
    a.upstream = {domain, base, 0, 0};
    a.downstream[0] = {domain, static_cast<uint8_t>(base + 1), 1, 0};
    a.downstream[1] = {domain, static_cast<uint8_t>(base + 1), 2, 0};
    a.drive[0] = {domain, static_cast<uint8_t>(base + 2), 0, 0};
    a.drive[1] = {domain, static_cast<uint8_t>(base + 3), 0, 0};
    return a;
}

} // namespace simcard
