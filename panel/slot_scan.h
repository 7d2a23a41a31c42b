// Finds a drive's PCI hot-plug slot in the listing of the slots' address files.
#pragma once

#include <QByteArray>

// The listing has one line per slot: the slot prefix ("/sys/bus/pci/slots/"
// for the kernel's own), the slot's folder NAME, "/address:" and the slot's
// address, "0000:BB" and more for a slot in domain 0.
constexpr const char ADDRESS_MARKER[] = "/address:";
constexpr const char DOMAIN_ZERO[] = "0000:";

struct SlotScan {
    // Slot lines, before the match, whose address is not in domain 0000.
    int foreignLines = 0;
    bool found = false;
    // The matching slot's folder, the slot prefix and NAME; empty when none matched.
    QByteArray slotDirectory;
};

// Takes the drive's bus from the first two characters of its drive report
// ("%02x %02x\n") and looks for the first domain-0000 slot line on that whole
// bus. A slot line begins with the slot prefix, so an address text can name
// no slot, and NAME is one folder name, so the slot lies under the prefix.
SlotScan scanSlotListing(const QByteArray& listing, const QByteArray& driveReport, const QByteArray& slotPrefix);
