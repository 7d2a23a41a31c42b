// The eject's two reaches into the kernel's PCI hot-plug slot files: listing
// the slots' address files and writing one slot's power file. Both stay under
// the root that the device layer follows, so an Eject on a simulated card
// never reaches the machine's own slots; there the power file is reached
// beneath the root only, like every file of a simulated tree. Tests put fakes
// in their place.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

class QProcess;

// Prints every slot's address file as "PATH:ADDRESS" lines; the first command only starts the pipeline.
constexpr const char SLOT_LISTING_COMMAND[] = "find /sys/devices | egrep -H '.*' /sys/bus/pci/slots/*/address";
// The same listing under another root, which the shell reads from the variable
// that named it: inherited, its bytes arrive as they are (an argument would go
// through Qt's text and lose any byte that is not UTF-8), and as data, never
// as command text. Device nodes, FIFOs and sockets are skipped, so that no
// file planted there can hold the listing.
constexpr const char ROOTED_SLOT_LISTING_COMMAND[] =
    "find \"$PLXPCI_SYSFS_ROOT\"/devices | egrep -D skip -H '.*' -- \"$PLXPCI_SYSFS_ROOT\"/bus/pci/slots/*/address";
constexpr const char KERNEL_SYSFS_ROOT[] = "/sys";
constexpr const char SLOTS_FOLDER[] = "/bus/pci/slots/";
constexpr const char POWER_OFF_BYTES[] = "0\n";

// "/sys", or the simulated tree that PLXPCI_SYSFS_ROOT names; read at each call.
QByteArray slotSysfsRoot();

// Where the slot lines of the listing under `root` begin: "/sys/bus/pci/slots/" for the kernel's.
QByteArray slotPrefix(const QByteArray& root);

// /bin/sh's arguments for the listing under `root`, as slotSysfsRoot() read it.
QStringList slotListingArguments(const QByteArray& root);

// What a power write came to.
struct SlotWrite {
    bool written = false;
    // Why not, in words, when not written.
    QByteArray reason;
};

struct SlotFiles {
    // Runs the listing under `root` on the eject's process and returns its standard output.
    std::function<QByteArray(QProcess& process, const QByteArray& root)> list;
    // Writes `bytes` to the file `path`, which lies under `root`, and says whether all of them went.
    std::function<SlotWrite(const QByteArray& root, const QByteArray& path, const QByteArray& bytes)> write;
};

// The real listing through /bin/sh and the real file write.
SlotFiles realSlotFiles();
