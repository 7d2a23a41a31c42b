#include "panel/slot_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QProcess>
#include <QString>

#include "plx/sysfs_root.h"

QByteArray slotSysfsRoot()
{
    return QByteArray::fromStdString(plx::os::sysfsRoot());
}

QByteArray slotPrefix(const QByteArray &root)
{
    return root + SLOTS_FOLDER;
}

QStringList slotListingArguments(const QByteArray &root)
{
    if (root == KERNEL_SYSFS_ROOT)
        return {QStringLiteral("-c"), QString::fromUtf8(SLOT_LISTING_COMMAND)};
    return {QStringLiteral("-c"), QString::fromUtf8(ROOTED_SLOT_LISTING_COMMAND)};
}

namespace {

QByteArray listSlots(QProcess &process, const QByteArray &root)
{
    process.start(QStringLiteral("/bin/sh"), slotListingArguments(root), QIODevice::ReadWrite);
    (void)process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            (void)::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

SlotWrite failed(const QByteArray &reason)
{
    return SlotWrite{false, reason};
}

// The path is used as the bytes it is, without a shell and without creating
// a file where there is none.
SlotWrite writeFile(const QByteArray &, const QByteArray &path, const QByteArray &bytes)
{
    const FileDescriptor file(::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.get() < 0)
        return failed(std::strerror(errno));
    const ssize_t wrote = ::write(file.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    if (wrote < 0)
        return failed(std::strerror(errno));
    if (wrote != bytes.size())
        return failed("wrote " + QByteArray::number(static_cast<qint64>(wrote)) + " of " +
                      QByteArray::number(bytes.size()) + " bytes");
    return SlotWrite{true, {}};
}

} // namespace

SlotFiles realSlotFiles()
{
    return SlotFiles{listSlots, writeFile};
}
