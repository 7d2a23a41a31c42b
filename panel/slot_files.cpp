#include "panel/slot_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

QByteArray listSlots(QProcess &process)
{
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(SLOT_LISTING_COMMAND)},
                  QIODevice::ReadWrite);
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

// The path is used as the bytes it is, without a shell and without creating
// a file where there is none.
void writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const FileDescriptor file(::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.get() < 0)
        return;
    (void)::write(file.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

SlotFiles realSlotFiles()
{
    return SlotFiles{listSlots, writeFile};
}
