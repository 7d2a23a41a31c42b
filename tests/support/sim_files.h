// The only way simulated trees touch files. A simulated tree usually sits in a
// folder that others can write, and is worked on as root, so every file and
// folder below its root is reached from the root's descriptor (the device
// layer's RootFolder): beneath it, on its mount, and only a regular file where
// a file is meant. Folders, links and files are made, and entries removed, by
// single names in folders reached that way, so no link, mount, device node,
// FIFO or swap planted there leads anything outside the tree.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plx/os_files.h"

namespace simcard {

// The kernel file system `path` lies on ("sysfs", "proc", "cgroup2" ...), or
// "" for any other. Follows links; a missing path is judged by its nearest
// existing ancestor.
std::string kernelFileSystemOf(const std::string& path);
inline bool onKernelFileSystem(const std::string& path)
{
    return !kernelFileSystemOf(path).empty();
}

// "/sys" or "/proc" when the absolute, resolved `path` is one of them or lies
// below one, whatever is mounted there; else "".
std::string kernelFolderOf(const std::string& path);

// mkdir -p of a tree's root folder itself, by its name as the user gave it;
// never on or below the kernel's folders and file systems.
void makeRootFolder(const std::string& path);

// A simulated tree's root folder, and everything below it. Paths here are
// relative to the root ("bus/pci/slots"); "." is the root itself.
class TreeFolder {
public:
    // Throws, with the reason, for a root that cannot be opened, that lies on
    // or below the kernel's /sys or /proc or on a kernel file system, or that
    // this kernel cannot keep to itself.
    explicit TreeFolder(const std::string& root);

    const std::string& path() const { return root_.path(); }
    // The root's path joined to `relative`, for messages.
    std::string pathOf(const std::string& relative) const;

    // As plx::os::RootFolder::open.
    plx::os::Opened open(const std::string& relative, int flags, mode_t mode = 0) const;
    // Whether a folder is there (false when missing); throws for anything the root refuses.
    bool holdsFolder(const std::string& relative) const;
    // The names in a folder, sorted.
    std::vector<std::string> names(const std::string& relative) const;

    // mkdir -p (mode 0777 less the umask).
    void makeFolders(const std::string& relative) const;
    void makeSymlink(const std::string& target, const std::string& relative) const;
    // Makes the file hold exactly these bytes, making it (mode 0666 less the umask) when missing.
    void writeWholeFile(const std::string& relative, const std::string& text) const;
    void writeWholeFile(const std::string& relative, const void* bytes, size_t length) const;

    // Removes a file, a link (never what it leads to) or an empty folder; nothing when missing.
    void removeEntry(const std::string& relative) const;
    // rm -r, descriptor by descriptor, never following a link: a folder
    // swapped for a link meanwhile costs only the link. Looks at everything
    // first and removes nothing when a mount point lies below. For "." it
    // empties the root.
    void removeTree(const std::string& relative) const;
    // The first mount point at or below `relative` (another file system, or a
    // bind mount of the root's own), relative to the root; "" when none.
    std::string firstMountPoint(const std::string& relative) const;

private:
    // The folder that holds `relative`'s last name, opened beneath the root;
    // parentIfThere gives no descriptor where that folder is missing.
    plx::os::Descriptor parentOf(const std::string& relative) const;
    plx::os::Descriptor parentIfThere(const std::string& relative) const;

    plx::os::RootFolder root_;
    uint64_t mountId_ = 0;
};

// A regular file of a simulated tree, opened beneath its root.
class SimFile {
public:
    enum class Access {
        Read,
        ReadWrite,
        Create, // read-write, made (mode 0666 less the umask) when missing
    };
    SimFile(const TreeFolder& tree, const std::string& relative, Access access);

    // Exactly `length` bytes at `offset`, or an error.
    void readAt(uint64_t offset, void* bytes, size_t length) const;
    std::string readAll() const;
    void writeAt(uint64_t offset, const void* bytes, size_t length);
    void resize(uint64_t bytes);
    void setMode(mode_t mode);

private:
    std::string path_;
    plx::os::Descriptor file_;
};

} // namespace simcard
