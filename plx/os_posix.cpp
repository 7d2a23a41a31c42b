/*
 * Provides the POSIX file layer. A root equal to "/sys" opens paths as joined strings. Any other
 * root is opened once as an O_PATH descriptor, and every path beneath it is opened with openat2
 * under the resolve flags in JAIL. Every open goes through RootFolder::open. That function sorts
 * errno values into OpenStatus, and on a simulated root it also refuses non-regular files after an
 * fstat. Listing, reading and mapping are built on it, and each closes its descriptor before it
 * returns.
 */
#include "plx/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plx::os {

namespace {

constexpr char KERNEL_ROOT[] = "/sys";

// Beneath the root, on its mount, and no /proc/self/fd style shortcuts.
constexpr uint64_t JAIL = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
// The kernel refuses a ".." with EAGAIN when any rename or mount on the machine
// raced the lookup, and asks for a retry; on a busy machine that is often.
constexpr int RACED_TRIES = 32;

// Passes the mode only when O_CREAT asks for one. Returns -1 with errno set, including ENOSYS
// where the kernel lacks openat2.
int openat2Beneath(int folder, const char* relative, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = JAIL;
    int fd = -1;
    // Only EAGAIN is retried; after 32 raced tries the last -1 and its errno are returned.
    for (int tries = 0; tries < RACED_TRIES; ++tries) {
        fd = static_cast<int>(::syscall(SYS_openat2, folder, relative, &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN)
            break;
    }
    return fd;
}

OpenStatus statusOf(int error)
{
    // ENOTDIR counts as missing, because a file in place of a folder on the path means the path is
    // not there. EXDEV and ELOOP are what the jail's flags return when a path leaves the root or
    // crosses a mount.
    switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenStatus::Missing;
    case EXDEV:
    case ELOOP: return OpenStatus::Refused;
    case ENOSYS: return OpenStatus::NoOpenat2;
    case ENXIO: // a FIFO without a reader, or a socket
        return OpenStatus::NotRegular;
    default: return OpenStatus::Failed;
    }
}

Opened failure(int error)
{
    Opened opened;
    opened.status = statusOf(error);
    opened.error = error;
    return opened;
}

class Folder {
public:
    // If fdopendir fails, the Descriptor argument still owns the fd and closes it when the
    // constructor ends.
    explicit Folder(Descriptor fd) : dir_(fd.valid() ? ::fdopendir(fd.get()) : nullptr)
    {
        // The stream now owns the descriptor and closes it.
        if (dir_)
            (void)fd.release();
    }
    ~Folder()
    {
        if (dir_)
            (void)::closedir(dir_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

} // namespace

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        (void)::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // The self check keeps a self-move from closing the descriptor it then keeps.
    if (this != &other) {
        if (fd_ >= 0)
            (void)::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string describe(const Opened& opened)
{
    switch (opened.status) {
    case OpenStatus::Ok: return "open";
    case OpenStatus::NotRegular: return "not a regular file";
    case OpenStatus::Refused: return "leads outside the simulated root or across a mount point";
    case OpenStatus::NoOpenat2: return "this kernel has no openat2, so a simulated root cannot be kept to itself";
    case OpenStatus::Missing:
    case OpenStatus::Failed: break;
    }
    return std::strerror(opened.error);
}

// The comparison is exact, so any root other than "/sys" itself, "/sys/" included, is treated as
// simulated.
RootFolder::RootFolder(const std::string& path) : path_(path), simulated_(path != KERNEL_ROOT)
{
    if (!simulated_)
        return;
    root_ = Descriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_.valid())
        rootError_ = errno;
}

Opened RootFolder::open(const std::string& relative, int flags, mode_t mode) const
{
    // This is judged before O_CLOEXEC is added, from the caller's own flags.
    const bool folder = (flags & (O_DIRECTORY | O_PATH)) != 0;
    flags |= O_CLOEXEC;
    Opened opened;
    if (!simulated_) {
        opened.file = Descriptor(::open((path_ + "/" + relative).c_str(), flags, mode));
    } else {
        if (!root_.valid())
            return failure(rootError_);
        if (!folder)
            flags |= O_NONBLOCK | O_NOCTTY;
        opened.file = Descriptor(openat2Beneath(root_.get(), relative.c_str(), flags, mode));
    }
    if (!opened.file.valid())
        return failure(errno);
    if (::fstat(opened.file.get(), &opened.info) != 0)
        return failure(errno);
    // A folder gives EISDIR, which maps to Failed. Any other non-regular file gives ENXIO, which
    // maps to NotRegular. The descriptor closes with the returned copy.
    if (simulated_ && !folder && !S_ISREG(opened.info.st_mode))
        return failure(S_ISDIR(opened.info.st_mode) ? EISDIR : ENXIO);
    opened.status = OpenStatus::Ok;
    return opened;
}

std::string jailUnavailable()
{
    const RootFolder root(sysfsRoot());
    if (!root.simulated())
        return {};
    // Opening "." with O_PATH cannot fail for a missing file, so a failure here is about openat2
    // itself.
    const Opened probe = root.open(".", O_PATH | O_DIRECTORY);
    // A filter that refuses openat2 says EPERM; nothing else can for the root's own O_PATH.
    if (probe.status == OpenStatus::NoOpenat2 || probe.error == EPERM)
        return "PLXPCI_SYSFS_ROOT=" + root.path() +
               ": refused: this kernel cannot open files beneath a folder "
               "only (openat2), so a simulated root cannot be kept to itself";
    return {};
}

std::vector<std::string> listFolder(const RootFolder& root, const std::string& relative)
{
    std::vector<std::string> names;
    // The opened descriptor moves into the Folder; on any failure the file is invalid and the list
    // stays empty.
    Folder folder(root.open(relative, O_RDONLY | O_DIRECTORY).file);
    if (!folder.get())
        return names;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        // The "." and ".." entries are dropped, so callers see only children.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

ReadResult readAt(const RootFolder& root, const std::string& relative, uint64_t offset, void* buffer, size_t length)
{
    const Opened opened = root.open(relative, O_RDONLY);
    if (opened.status != OpenStatus::Ok)
        return opened.status == OpenStatus::Missing ? ReadResult::Missing : ReadResult::Failed;
    // A pread error returns -1, which never equals length, so it is reported as Short, the same as
    // a file ending before offset plus length.
    const ssize_t got = ::pread(opened.file.get(), buffer, length, static_cast<off_t>(offset));
    return got == static_cast<ssize_t>(length) ? ReadResult::Ok : ReadResult::Short;
}

MapResult mapReadWrite(const RootFolder& root, const std::string& relative, Mapping& mapping)
{
    const Opened opened = root.open(relative, O_RDWR);
    if (opened.status != OpenStatus::Ok)
        return opened.status == OpenStatus::Missing ? MapResult::Missing : MapResult::Failed;
    // A zero size cannot be mapped; sysfs attribute files often report 0.
    if (opened.info.st_size <= 0)
        return MapResult::Empty;
    const size_t bytes = static_cast<size_t>(opened.info.st_size);
    // The mapping always starts at offset 0 and covers st_size bytes.
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, opened.file.get(), 0);
    if (base == MAP_FAILED)
        return MapResult::Failed;
    // The mapping outlives the descriptor.
    mapping.base = static_cast<volatile uint8_t*>(base);
    mapping.bytes = bytes;
    return MapResult::Ok;
}

void unmap(const Mapping& mapping)
{
    // Unmapping a Mapping whose base is null does nothing, so a failed map can be passed here.
    if (mapping.base)
        (void)::munmap(const_cast<uint8_t*>(mapping.base), static_cast<size_t>(mapping.bytes));
}

} // namespace plx::os
