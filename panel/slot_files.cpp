#include "panel/slot_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QProcess>
#include <QString>

#include "plx/os_files.h"
#include "plx/sysfs_root.h"

QByteArray slotSysfsRoot()
{
    return QByteArray::fromStdString(plx::os::sysfsRoot());
}

QByteArray slotPrefix(const QByteArray& root)
{
    return root + SLOTS_FOLDER;
}

QStringList slotListingArguments(const QByteArray& root)
{
    if (root == KERNEL_SYSFS_ROOT)
        return {QStringLiteral("-c"), QString::fromUtf8(SLOT_LISTING_COMMAND)};
    return {QStringLiteral("-c"), QString::fromUtf8(ROOTED_SLOT_LISTING_COMMAND)};
}

namespace {

QByteArray listSlots(QProcess& process, const QByteArray& root)
{
    process.start(QStringLiteral("/bin/sh"), slotListingArguments(root), QIODevice::ReadWrite);
    (void)process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

SlotWrite failed(const QByteArray& reason)
{
    return SlotWrite{false, reason};
}

// The path is used as the bytes it is, without a shell and without creating
// a file where there is none. Under a simulated root the file is reached
// beneath the root as a regular file only, and cut after the write instead of
// truncated at the open, so no link planted there has anything truncated.
SlotWrite writeFile(const QByteArray& root, const QByteArray& path, const QByteArray& bytes)
{
    const QByteArray folder = root + "/";
    if (!path.startsWith(folder))
        return failed("not under " + root);
    const plx::os::RootFolder rootFolder(root.toStdString());
    const int flags = rootFolder.simulated() ? O_WRONLY : O_WRONLY | O_TRUNC;
    const plx::os::Opened opened = rootFolder.open(path.mid(folder.size()).toStdString(), flags);
    if (opened.status != plx::os::OpenStatus::Ok)
        return failed(QByteArray::fromStdString(plx::os::describe(opened)));
    const ssize_t wrote = ::write(opened.file.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    if (wrote < 0)
        return failed(std::strerror(errno));
    if (wrote != bytes.size())
        return failed("wrote " + QByteArray::number(static_cast<qint64>(wrote)) + " of " +
                      QByteArray::number(bytes.size()) + " bytes");
    if (rootFolder.simulated() && ::ftruncate(opened.file.get(), static_cast<off_t>(wrote)) != 0)
        return failed(std::strerror(errno));
    return SlotWrite{true, {}};
}

} // namespace

SlotFiles realSlotFiles()
{
    return SlotFiles{listSlots, writeFile};
}
