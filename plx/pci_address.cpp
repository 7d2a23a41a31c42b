/*
 * Converts between PciAddress values and their twelve-character DDDD:BB:DD.F text, and orders
 * addresses. Parsing checks the length and separator places first, reads each field with
 * hexDigits, then rejects devices above 31 and functions above 7. Formatting writes lowercase
 * zero-padded hex, so a parsed name with lowercase letters formats back to itself.
 */
#include "plx/pci_address.h"

#include <cstdio>
#include <tuple>

namespace {

// Reads count characters from position from as one hexadecimal number in either letter case, and
// any other character returns false; the caller keeps from + count within the text. For example
// "1a" gives 1 * 16 + 10 = 26.
bool hexDigits(const std::string& text, size_t from, size_t count, unsigned& value)
{
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    return true;
}

} // namespace

bool operator<(const PciAddress& a, const PciAddress& b)
{
    // Domain decides first, then bus, device and function, so sorted addresses group by domain and
    // then bus.
    return std::tie(a.domain, a.bus, a.device, a.function) < std::tie(b.domain, b.bus, b.device, b.function);
}

std::optional<PciAddress> parsePciAddress(const std::string& name)
{
    // DDDD:BB:DD.F
    if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.')
        return std::nullopt;
    unsigned domain, bus, device, function;
    if (!hexDigits(name, 0, 4, domain) || !hexDigits(name, 5, 2, bus) || !hexDigits(name, 8, 2, device) ||
        !hexDigits(name, 11, 1, function))
        return std::nullopt;
    if (device > 31 || function > 7)
        return std::nullopt;
    return PciAddress{static_cast<uint16_t>(domain), static_cast<uint8_t>(bus), static_cast<uint8_t>(device),
                      static_cast<uint8_t>(function)};
}

std::string formatPciAddress(const PciAddress& address)
{
    // The longest text is 13 characters plus the terminator, even with a function above 7 taking
    // two digits, so 16 bytes never truncate.
    char name[16];
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", address.domain, address.bus, address.device,
                  address.function);
    return name;
}
