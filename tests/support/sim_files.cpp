#include "tests/support/sim_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

// The kernel defines these two in fs/configfs/mount.c and fs/fuse/control.c, not in <linux/magic.h>.
#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570
#endif
#ifndef FUSE_CTL_SUPER_MAGIC
#define FUSE_CTL_SUPER_MAGIC 0x65735543
#endif

namespace simcard {

namespace {

struct KernelFileSystem {
    uint32_t magic;
    const char* name;
};

// sysfs and procfs, and the interface file systems the kernel mounts inside them,
// where making a folder or a file makes a cgroup, a trace instance or an EFI variable.
constexpr KernelFileSystem KERNEL_FILE_SYSTEMS[] = {
    {SYSFS_MAGIC, "sysfs"},
    {PROC_SUPER_MAGIC, "procfs"},
    {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {DEBUGFS_MAGIC, "debugfs"},
    {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"},
    {CONFIGFS_MAGIC, "configfs"},
    {EFIVARFS_MAGIC, "efivarfs"},
    {PSTOREFS_MAGIC, "pstore"},
    {BPF_FS_MAGIC, "bpf"},
    {SELINUX_MAGIC, "selinuxfs"},
    {BINFMTFS_MAGIC, "binfmt_misc"},
    {FUSE_CTL_SUPER_MAGIC, "fusectl"},
};

// Links followed through a path before giving up, as the kernel's own limit.
constexpr int MAX_LINKS = 40;

std::string kernelName(const struct statfs& s)
{
    for (const KernelFileSystem& kernel : KERNEL_FILE_SYSTEMS)
        if (static_cast<uint32_t>(s.f_type) == kernel.magic)
            return kernel.name;
    return "";
}

std::string failure(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, error);
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

std::string parentFolder(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

void refuseKernel(const std::string& judged, const std::string& path)
{
    const std::string name = kernelFileSystemOf(judged);
    if (!name.empty())
        throw std::runtime_error(path + ": on the kernel's " + name + "; a simulated tree never touches it");
}

} // namespace

std::string kernelFileSystemOf(const std::string& path)
{
    fs::path at = resolved(path);
    for (int links = 0; links < MAX_LINKS;) {
        struct statfs s {};
        if (::statfs(at.c_str(), &s) == 0)
            return kernelName(s);
        struct stat link {};
        if (::lstat(at.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link that leads nowhere yet: whatever is made through it is made where it leads.
            std::error_code error;
            const fs::path target = fs::read_symlink(at, error);
            if (error)
                return "";
            at = resolved(at.parent_path() / target);
            ++links;
            continue;
        }
        if (at == at.root_path() || at.empty())
            return "";
        at = at.parent_path();
    }
    return "";
}

SimFile::SimFile(std::string path, Access access) : path_(std::move(path))
{
    if (access == Access::Create)
        refuseKernel(parentFolder(path_), path_);
    refuseKernel(path_, path_);
    int flags = O_CLOEXEC | O_NOCTTY | (access == Access::Read ? O_RDONLY : O_RDWR);
    if (access == Access::Create)
        flags |= O_CREAT;
    const int fd = ::open(path_.c_str(), flags, 0666);
    if (fd < 0)
        throw std::runtime_error(failure("cannot open", path_));
    // The checks above judged names; this judges the file actually opened.
    struct statfs s {};
    const bool judged = ::fstatfs(fd, &s) == 0;
    const std::string kernel = judged ? kernelName(s) : "";
    if (!judged || !kernel.empty()) {
        ::close(fd);
        throw std::runtime_error(judged ? path_ + ": on the kernel's " + kernel + "; a simulated tree never touches it"
                                        : "cannot judge the file system of " + path_);
    }
    fd_ = fd;
}

SimFile::~SimFile()
{
    ::close(fd_);
}

void SimFile::readAt(uint64_t offset, void* bytes, size_t length) const
{
    auto* at = static_cast<char*>(bytes);
    while (length > 0) {
        const ssize_t got = ::pread(fd_, at, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(failure("cannot read", path_));
        if (got == 0)
            throw std::runtime_error("cannot read " + path_ + ": it ends before byte " + std::to_string(offset));
        at += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
}

std::string SimFile::readAll() const
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(failure("cannot read", path_));
        if (got == 0)
            return text;
        text.append(chunk, static_cast<size_t>(got));
    }
}

void SimFile::writeAt(uint64_t offset, const void* bytes, size_t length)
{
    const auto* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t put = ::pwrite(fd_, at, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw std::runtime_error(failure("cannot write", path_));
        at += put;
        length -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
}

void SimFile::resize(uint64_t bytes)
{
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
        throw std::runtime_error(failure("cannot resize", path_));
}

void SimFile::setMode(mode_t mode)
{
    if (::fchmod(fd_, mode) != 0)
        throw std::runtime_error(failure("cannot change the mode of", path_));
}

void writeWholeFile(const std::string& path, const std::string& text)
{
    writeWholeFile(path, text.data(), text.size());
}

void writeWholeFile(const std::string& path, const void* bytes, size_t length)
{
    SimFile file(path, SimFile::Access::Create);
    // Written first and cut after, so a reader meanwhile never finds the file empty.
    file.writeAt(0, bytes, length);
    file.resize(length);
}

void makeFolders(const std::string& path)
{
    fs::path made;
    for (const fs::path& part : fs::path(path)) {
        made /= part;
        struct stat st {};
        if (::stat(made.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw std::runtime_error("cannot make folder " + path + ": " + made.string() + " is not a folder");
            continue;
        }
        refuseKernel(parentFolder(made.string()), made.string());
        if (::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error(failure("cannot make folder", made.string()));
    }
}

void makeSymlink(const std::string& target, const std::string& link)
{
    refuseKernel(parentFolder(link), link);
    if (::symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error(failure("cannot make link", link));
}

namespace {

// Removes the entry that `st` describes, once its file system has been judged.
void removeJudged(const std::string& path, const struct stat& st)
{
    const int removed = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (removed != 0 && errno != ENOENT)
        throw std::runtime_error(failure("cannot remove", path));
}

} // namespace

void removeEntry(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return;
    refuseKernel(parentFolder(path), path);
    removeJudged(path, st);
}

void requireOneDevice(const std::string& path, dev_t device)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw std::runtime_error(failure("cannot look at", path));
    }
    if (st.st_dev != device)
        throw std::runtime_error(path + " is on another file system");
    if (!S_ISDIR(st.st_mode))
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(path))
        requireOneDevice(entry.path().string(), device);
}

namespace {

// Everything here was judged by removeTree before: one file system, not the kernel's.
void removeBelow(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw std::runtime_error(failure("cannot look at", path));
    }
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(path))
            entries.push_back(entry.path().string());
        for (const std::string& entry : entries)
            removeBelow(entry);
    }
    removeJudged(path, st);
}

} // namespace

void removeTree(const std::string& path)
{
    struct stat folder {};
    const std::string parent = parentFolder(path);
    if (::stat(parent.c_str(), &folder) != 0)
        throw std::runtime_error(failure("cannot look at", parent));
    refuseKernel(parent, path);
    requireOneDevice(path, folder.st_dev);
    removeBelow(path);
}

} // namespace simcard
