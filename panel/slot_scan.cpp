#include "panel/slot_scan.h"

SlotScan scanSlotListing(const QByteArray &listing, const QByteArray &driveReport, const QByteArray &prefix)
{
    const QByteArray infix(ADDRESS_INFIX);
    const QByteArray qbHDDBus = driveReport.left(2);

    SlotScan scan;
    qsizetype position = 0;
    for (;;) {
        const qsizetype slotStart = listing.indexOf(prefix, position);
        if (slotStart < 0)
            return scan;
        position = slotStart + prefix.size();

        // The infix must lie on the slot's own line, or it belongs to the next slot.
        qsizetype lineEnd = listing.indexOf('\n', position);
        if (lineEnd < 0)
            lineEnd = listing.size();
        const qsizetype infixStart = listing.indexOf(infix, position);
        if (infixStart < 0 || infixStart + infix.size() > lineEnd) {
            ++scan.foreignLines;
            continue;
        }

        const QByteArray CheckSysBusNumber = listing.mid(infixStart + infix.size(), 2);
        if (CheckSysBusNumber.size() == 2 && qbHDDBus.size() == 2 && CheckSysBusNumber == qbHDDBus) {
            scan.found = true;
            scan.slotDirectory = listing.mid(slotStart, infixStart - slotStart);
            return scan;
        }
    }
}
