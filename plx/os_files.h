// The few file operations the device layer needs, one implementation per platform.
// Every path here is relative to a root folder (of sysfsRoot()), such as
// "bus/pci/devices/0000:01:00.0/config"; each platform joins it to the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "plx/sysfs_root.h"

namespace plx::os {

#if !defined(_WIN32)

// Owns one file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor to a new owner, such as a folder stream.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

enum class OpenStatus {
    Ok,
    Missing,    // the file, a folder on its way, or the root itself is not there
    NotRegular, // a device node, FIFO, socket or folder where a file is meant
    Refused,    // the path leaves the root, crosses a mount point or takes a magic link
    NoOpenat2,  // this kernel cannot resolve beneath a folder: a simulated root is refused
    Failed,     // any other error (permissions, ...)
};

struct Opened {
    Descriptor file; // open only when status is Ok
    OpenStatus status = OpenStatus::Missing;
    int error = 0;       // the errno behind a failure
    struct stat info {}; // the opened file's, when status is Ok
};

// Why an open failed, in words for a log line.
std::string describe(const Opened& opened);

// The root folder every file of the tree is reached from. On the kernel's own
// tree ("/sys") paths are opened as they are. On a simulated tree, which
// others may be able to write, they are resolved beneath the root's
// descriptor and on its mount only, so no link, mount, device node or FIFO
// planted there leads a program to anything outside it.
class RootFolder {
public:
    // The root as named; its own name resolves as usual.
    explicit RootFolder(const std::string& path);
    bool simulated() const { return simulated_; }
    const std::string& path() const { return path_; }

    // Opens `relative` (the root itself for "."), with O_CLOEXEC added. Unless
    // the flags ask for a folder (O_DIRECTORY or O_PATH), only a regular file
    // is opened: on a simulated root with O_NONBLOCK and O_NOCTTY added, so
    // that no FIFO can hold the open, and judged by fstat before it is handed
    // out. With O_CREAT, `mode` is the new file's.
    Opened open(const std::string& relative, int flags, mode_t mode = 0) const;

private:
    std::string path_;
    bool simulated_;
    Descriptor root_;
    int rootError_ = 0;
};

// Where this kernel cannot jail a simulated root: the one line that says so,
// for a program to print at start; empty where all is well or the root is the kernel's.
std::string jailUnavailable();

#else

// The folder that PLXPCI_SYSFS_ROOT names, under which every path is joined.
class RootFolder {
public:
    explicit RootFolder(const std::string& path) : path_(path) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif

// The device layer's calls, each under a root opened once for a run of them,
// such as a listing and every file it names.

// The names in a folder, or none when it cannot be read.
std::vector<std::string> listFolder(const RootFolder& root, const std::string& relative);

// Failed: the file is there but cannot be read (a folder, a FIFO, a link out of a simulated root).
enum class ReadResult { Ok, Missing, Short, Failed };

// Reads exactly `length` bytes at `offset`.
ReadResult readAt(const RootFolder& root, const std::string& relative, uint64_t offset, void* buffer, size_t length);

struct Mapping {
    volatile uint8_t* base = nullptr;
    uint64_t bytes = 0;
};

enum class MapResult { Ok, Missing, Empty, Failed };

// Maps the whole file read-write and shared, so writes reach the file (or device) at once.
MapResult mapReadWrite(const RootFolder& root, const std::string& relative, Mapping& mapping);
void unmap(const Mapping& mapping);

} // namespace plx::os
