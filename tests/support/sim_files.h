// The only way simulated trees touch files. A simulated tree must never reach
// the kernel's own interface file systems (sysfs, procfs and those mounted
// inside them), where a write reprograms a device, powers a slot or makes a
// cgroup, so every operation here checks the file system it lands on first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace simcard {

// The kernel file system `path` lies on ("sysfs", "proc", "cgroup2" ...), or
// "" for any other. Follows links; a missing path is judged by its nearest
// existing ancestor.
std::string kernelFileSystemOf(const std::string& path);
inline bool onKernelFileSystem(const std::string& path) { return !kernelFileSystemOf(path).empty(); }

// A file of a simulated tree, opened only off the kernel's file systems.
class SimFile {
public:
    enum class Access {
        Read,
        ReadWrite,
        Create,  // read-write, made (mode 0666 less the umask) when missing
    };
    SimFile(std::string path, Access access);
    ~SimFile();
    SimFile(const SimFile&) = delete;
    SimFile& operator=(const SimFile&) = delete;

    // Exactly `length` bytes at `offset`, or an error.
    void readAt(uint64_t offset, void* bytes, size_t length) const;
    std::string readAll() const;
    void writeAt(uint64_t offset, const void* bytes, size_t length);
    void resize(uint64_t bytes);
    void setMode(mode_t mode);

private:
    std::string path_;
    int fd_ = -1;
};

// Makes `path` hold exactly `text`, making the file when missing.
void writeWholeFile(const std::string& path, const std::string& text);
void writeWholeFile(const std::string& path, const void* bytes, size_t length);

// mkdir -p (mode 0777 less the umask).
void makeFolders(const std::string& path);
void makeSymlink(const std::string& target, const std::string& link);

// Removes a file, a link (never what it leads to) or an empty folder; nothing when missing.
void removeEntry(const std::string& path);
// Throws naming the first entry at or below `path` (not following links) on a
// device other than `device`.
void requireOneDevice(const std::string& path, dev_t device);
// rm -r that never follows a link and never crosses into another file system
// than the one `path`'s folder is on: it checks everything first and removes
// nothing when something below is mounted.
void removeTree(const std::string& path);

} // namespace simcard
