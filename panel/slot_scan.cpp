/*
 * Walks the listing one line at a time and skips any line that does not begin with the slot
 * prefix. Each slot line is then checked: its name must be a single folder name and its address
 * must start with "0000:". The two characters that follow are compared with the first two bytes of
 * the drive report. The first match ends the scan, and every slot line before it that fails the
 * shape checks is counted.
 */
#include "panel/slot_scan.h"

namespace {

bool isFolderName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

} // namespace

SlotScan scanSlotListing(const QByteArray& listing, const QByteArray& driveReport, const QByteArray& prefix)
{
    const QByteArray marker(ADDRESS_MARKER);
    const QByteArray domainZero(DOMAIN_ZERO);
    // For a report "5e 00\n" the bus is "5e"; a report shorter than two bytes can never match,
    // because of the size check below.
    const QByteArray qbHDDBus = driveReport.left(2);

    SlotScan scan;
    qsizetype lineStart = 0;
    while (lineStart < listing.size()) {
        const qsizetype slotStart = lineStart;
        const qsizetype nameStart = slotStart + prefix.size();
        // A root may hold a line feed, so the line's end is looked for after the prefix.
        const bool slotLine = listing.mid(slotStart, prefix.size()) == prefix;
        qsizetype lineEnd = listing.indexOf('\n', slotLine ? nameStart : slotStart);
        if (lineEnd < 0)
            lineEnd = listing.size();
        lineStart = lineEnd + 1;
        // Every line starts with an address file's path; a prefix elsewhere is some file's text.
        if (!slotLine)
            continue;

        const qsizetype markerStart = listing.indexOf(marker, nameStart);
        const qsizetype addressStart = markerStart + marker.size();
        // The marker is searched from the name onward, so a name cannot contain "/address:". The
        // "0000:" text must end before this line's line feed.
        if (markerStart < 0 || addressStart + domainZero.size() > lineEnd ||
            !isFolderName(listing.mid(nameStart, markerStart - nameStart)) ||
            listing.mid(addressStart, domainZero.size()) != domainZero) {
            ++scan.foreignLines;
            continue;
        }

        // For "<prefix>3/address:0000:5e:00" these bytes are "5e", which matches the report "5e
        // 00" and gives slotDirectory "<prefix>3".
        const QByteArray CheckSysBusNumber = listing.mid(addressStart + domainZero.size(), 2);
        if (CheckSysBusNumber.size() == 2 && qbHDDBus.size() == 2 && CheckSysBusNumber == qbHDDBus) {
            scan.found = true;
            // The folder runs from the line start up to the marker, so it keeps the prefix.
            scan.slotDirectory = listing.mid(slotStart, markerStart - slotStart);
            return scan;
        }
    }
    return scan;
}
