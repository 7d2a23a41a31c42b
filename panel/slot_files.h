// The eject's two reaches into the kernel's PCI hot-plug slot files: listing
// the slots' address files and writing one slot's power file. Tests put fakes
// in their place; the real ones act on the machine's own slots.
#pragma once

#include <QByteArray>

#include <functional>

class QProcess;

// Prints every slot's address file as "PATH:ADDRESS" lines; the first command only starts the pipeline.
constexpr const char SLOT_LISTING_COMMAND[] = "find /sys/devices | egrep -H '.*' /sys/bus/pci/slots/*/address";
constexpr const char POWER_OFF_BYTES[] = "0\n";

struct SlotFiles {
    // Runs the listing on the eject's process and returns its standard output.
    std::function<QByteArray(QProcess &process)> list;
    // Writes `bytes` to the file `path`; failures are not reported.
    std::function<void(const QByteArray &path, const QByteArray &bytes)> write;
};

// The real listing through /bin/sh and the real file write.
SlotFiles realSlotFiles();
