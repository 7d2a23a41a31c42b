/*
 * Keeps the file work of a simulated device tree inside one root folder and off every file system
 * the kernel serves itself. Name-level checks refuse paths on a kernel file system or under /sys
 * or /proc; TreeFolder then opens its root through root_ and checks again by the opened
 * descriptor, keeping the root's mount id. Every later operation opens through root_ relative to
 * that root, or acts on descriptors of folders so opened. Walk searches and removes trees by
 * descriptor and refuses to enter another mount. SimFile opens one file of the tree and reads or
 * writes at offsets, retrying short transfers.
 */
#include "tests/support/sim_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

// The kernel defines these in fs/configfs/mount.c, fs/fuse/control.c and ipc/mqueue.c, not in <linux/magic.h>.
#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570
#endif
#ifndef FUSE_CTL_SUPER_MAGIC
#define FUSE_CTL_SUPER_MAGIC 0x65735543
#endif
#ifndef MQUEUE_MAGIC
#define MQUEUE_MAGIC 0x19800202
#endif

namespace simcard {

namespace {

using plx::os::Descriptor;
using plx::os::Opened;
using plx::os::OpenStatus;

// Pairs a statfs f_type value with the name used in refusal messages.
struct KernelFileSystem {
    uint32_t magic;
    const char* name;
};

// Every file system of <linux/magic.h> that the kernel serves itself and that
// can be mounted, where making a folder or a file makes a cgroup, a trace
// instance, an EFI variable, a resource group, a binder device or a message
// queue. Those that are never mounted (pipefs, sockfs, anon_inodefs, bdev,
// nsfs, dmabuf, secretmem ...) hold no folder a tree could start in.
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
    {SMACK_MAGIC, "smackfs"},
    {AAFS_MAGIC, "apparmorfs"},
    {BINFMTFS_MAGIC, "binfmt_misc"},
    {FUSE_CTL_SUPER_MAGIC, "fusectl"},
    {DEVPTS_SUPER_MAGIC, "devpts"},
    {MQUEUE_MAGIC, "mqueue"},
    {HUGETLBFS_MAGIC, "hugetlbfs"},
    {RDTGROUP_SUPER_MAGIC, "resctrl"},
    {BINDERFS_SUPER_MAGIC, "binder"},
    {XENFS_SUPER_MAGIC, "xenfs"},
    {OPENPROM_SUPER_MAGIC, "openpromfs"},
    {USBDEVICE_SUPER_MAGIC, "usbdevfs"},
};

// The kernel's own folders, whatever is mounted on or below them.
constexpr const char* KERNEL_FOLDERS[] = {"/sys", "/proc"};

// Links followed through a path before giving up, as the kernel's own limit.
constexpr int MAX_LINKS = 40;
// Folders below a tree's root that a walk enters, one descriptor each.
constexpr int MAX_DEPTH = 64;
// How often an entry that changes between looking and removing is looked at again.
constexpr int REMOVE_ATTEMPTS = 8;

// "" for any file system missing from the table, which callers take as not the kernel's.
std::string kernelName(const struct statfs& s)
{
    for (const KernelFileSystem& kernel : KERNEL_FILE_SYSTEMS)
        if (static_cast<uint32_t>(s.f_type) == kernel.magic)
            return kernel.name;
    return "";
}

// Reads errno when called, so it must come before anything else that may change errno; listNames
// saves errno around closedir for this.
std::string failure(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// An empty path means the current folder; when canonicalising fails, the lexically normal absolute
// path stands in, with links left unresolved.
fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, error);
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

// "/x/y" gives "/x"; "a" has no parent part and gives ".".
std::string parentFolder(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// `judged` is the path whose file system and resolved name are checked, `path` only the one named
// in the message; the name check catches a folder under /sys or /proc whose file system is not in
// the table.
void refuseKernel(const std::string& judged, const std::string& path)
{
    const std::string name = kernelFileSystemOf(judged);
    if (!name.empty())
        throw std::runtime_error(path + ": on the kernel's " + name + "; a simulated tree never touches it");
    const std::string folder = kernelFolderOf(resolved(judged).string());
    if (!folder.empty())
        throw std::runtime_error(path + ": on the kernel's " + folder + "; a simulated tree never touches it");
}

// Where an open descriptor leads, as the kernel names it; "" where /proc cannot say.
std::string openedAt(int fd)
{
    // At most PATH_MAX bytes are read and the length is used, so no terminating null is needed.
    char target[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = ::readlink(link.c_str(), target, PATH_MAX);
    return got > 0 ? std::string(target, static_cast<size_t>(got)) : "";
}

// "." or "" as folder gives the name alone; "a" and "b" give "a/b".
std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder == "." ? name : folder + "/" + name;
}

// Splits `relative` into its folder and a last name that is one name indeed.
std::pair<std::string, std::string> lastName(const std::string& relative)
{
    // "a/b/c" gives {"a/b", "c"}; "c" gives {".", "c"}; "a/" or "a/.." throw, having no entry
    // name.
    const size_t slash = relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : relative.substr(0, slash);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw std::runtime_error("\"" + relative + "\" names no entry of a folder");
    return {folder, name};
}

// A folder's names, from a descriptor of it; the stream reads its own open of the folder.
std::vector<std::string> listNames(int folder, const std::string& shown)
{
    // A fresh open of "." lets closedir close a descriptor of its own, and makes O_PATH
    // descriptors listable, since those cannot be read.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const std::string why = failure("cannot list", shown);
        if (fd >= 0)
            (void)::close(fd);
        throw std::runtime_error(why);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno changing from 0 tells them
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int error = errno;
    (void)::closedir(dir);
    if (error != 0) {
        errno = error;
        throw std::runtime_error(failure("cannot list", shown));
    }
    // Sorted, so listings and walks go in a fixed order, and the first mount point found is the
    // same each time.
    std::sort(names.begin(), names.end());
    return names;
}

// `there` is false when the entry is absent; `mount` is statx's mount id, which Walk compares.
struct Looked {
    bool there = false;
    mode_t mode = 0;
    uint64_t mount = 0;
};

// The entry `name` in `folder` (the entry itself, never where a link leads).
Looked lookAt(int folder, const char* name, const std::string& shown)
{
    struct statx sx {};
    // An empty name with AT_EMPTY_PATH looks at the folder itself; AT_NO_AUTOMOUNT keeps the look
    // from triggering an automount.
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH),
                STATX_TYPE | STATX_MNT_ID, &sx) != 0) {
        if (errno == ENOENT)
            return {};
        throw std::runtime_error(failure("cannot look at", shown));
    }
    // Walk's whole rule of staying on one mount rests on this id, so a kernel without it is
    // refused outright.
    if (!(sx.stx_mask & STATX_MNT_ID))
        throw std::runtime_error(shown + ": this kernel does not say which mount an entry is on (statx), so a "
                                         "simulated tree cannot be removed safely");
    return {true, sx.stx_mode, sx.stx_mnt_id};
}

// Walks below a tree's root by descriptors, on the root's mount only.
class Walk {
public:
    // `mount` is the root's mount id; any entry whose id differs is taken to be a mount point, or
    // on one.
    explicit Walk(uint64_t mount) : mount_(mount) {}

    // The first mount point at or below `name` in `folder`, as `relative` and below it; "" when none.
    std::string mountBelow(int folder, const std::string& name, const std::string& relative, int depth) const
    {
        const Looked entry = lookAt(folder, name.c_str(), relative);
        if (!entry.there)
            return "";
        // Returned as found without descending, so a mount point is reported, never entered.
        if (entry.mount != mount_)
            return relative;
        if (!S_ISDIR(entry.mode))
            return "";
        // O_NOFOLLOW: a link swapped in after lookAt fails with ELOOP rather than leading
        // elsewhere.
        const Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) {
            // Changed since it was looked at; the removal looks at it again.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                return "";
            throw std::runtime_error(failure("cannot open", relative));
        }
        // depth counts the descriptors held open along the path, one per folder entered.
        return mountInside(inner.get(), relative, depth + 1);
    }

    std::string mountInside(int folder, const std::string& relative, int depth) const
    {
        // Checked again on the opened descriptor, since a mount can appear on the folder between
        // lookAt and openat.
        if (lookAt(folder, "", relative).mount != mount_)
            return relative;
        deepEnough(depth, relative);
        for (const std::string& name : listNames(folder, relative)) {
            // Depth first in sorted order; the first mount point met ends the search.
            const std::string found = mountBelow(folder, name, joined(relative, name), depth);
            if (!found.empty())
                return found;
        }
        return "";
    }

    // Removes `name` in `folder` and everything below it. An entry swapped
    // meanwhile is looked at again, so a folder that became a link costs only
    // the link, and a folder reached is only ever one on the root's mount.
    void removeAt(int folder, const std::string& name, const std::string& shown, int depth) const
    {
        // Each attempt looks afresh: a file that became a folder (EISDIR), a folder that became a
        // file (ENOTDIR) or a link (ELOOP) is retried, up to 8 times.
        for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
            const Looked entry = lookAt(folder, name.c_str(), shown);
            if (!entry.there)
                return;
            if (!S_ISDIR(entry.mode)) {
                // ENOENT counts as done, since the entry is gone either way.
                if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
                    return;
                if (errno == EISDIR)
                    continue;
                throw std::runtime_error(failure("cannot remove", shown));
            }
            const Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.valid()) {
                if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                    continue;
                throw std::runtime_error(failure("cannot open", shown));
            }
            // Contents first, then the emptied folder; a mount point met inside throws and stops
            // the removal there.
            removeInside(inner.get(), shown, depth + 1);
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
                return;
            if (errno == ENOTDIR)
                continue;
            throw std::runtime_error(failure("cannot remove", shown));
        }
        throw std::runtime_error(shown + " changes faster than it can be removed");
    }

    void removeInside(int folder, const std::string& shown, int depth) const
    {
        // A folder that became a mount point after lookAt is refused rather than emptied.
        if (lookAt(folder, "", shown).mount != mount_)
            throw std::runtime_error(shown + " is a mount point; left there");
        deepEnough(depth, shown);
        for (const std::string& name : listNames(folder, shown))
            removeAt(folder, name, shown + "/" + name, depth);
    }

private:
    // The root is depth 0 and a folder n levels below it depth n, so a folder 64 levels deep is
    // walked and one 65 deep throws.
    static void deepEnough(int depth, const std::string& shown)
    {
        if (depth > MAX_DEPTH)
            throw std::runtime_error(shown + ": more than " + std::to_string(MAX_DEPTH) + " folders deep");
    }

    uint64_t mount_;
};

} // namespace

// Goes up from the resolved path until statfs succeeds, so a path that does not exist yet is
// judged by where it would be made. Example: "/sys/new/x" fails, "/sys/new" fails, "/sys" gives
// "sysfs". Dangling links met on the way are followed, at most MAX_LINKS times.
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
            // A relative target is taken from the link's folder; an absolute one replaces the
            // path, as operator/ does.
            const fs::path target = fs::read_symlink(at, error);
            if (error)
                return "";
            at = resolved(at.parent_path() / target);
            ++links;
            continue;
        }
        // With "/" itself failing, or an empty path, nothing is left to judge and "" follows.
        if (at == at.root_path() || at.empty())
            return "";
        at = at.parent_path();
    }
    return "";
}

std::string kernelFolderOf(const std::string& path)
{
    // Lexical only: "/sys/../tmp" normalises to "/tmp" and passes, and "/system" is not matched,
    // since the prefix must end in a slash.
    const std::string normal = fs::path(path).lexically_normal().string();
    for (const std::string folder : KERNEL_FOLDERS)
        if (normal == folder || normal.rfind(folder + "/", 0) == 0)
            return folder;
    return "";
}

// Makes the path component by component: an existing one must be a folder, and each missing one is
// checked both through its parent and through itself before mkdir. Example: for "/tmp/a/b" with
// "/tmp" there, "/tmp/a" and then "/tmp/a/b" are checked and made.
void makeRootFolder(const std::string& path)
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
        refuseKernel(made.string(), made.string());
        // EEXIST is accepted: the component appeared between stat and mkdir.
        if (::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error(failure("cannot make folder", made.string()));
    }
}

TreeFolder::TreeFolder(const std::string& root) : root_(root)
{
    if (!root_.simulated())
        throw std::runtime_error(root + ": the kernel's own tree, not a simulated one");
    // The root opened through root_ itself, so the checks below judge exactly what later opens
    // start from.
    const Opened self = root_.open(".", O_PATH | O_DIRECTORY);
    if (self.status == OpenStatus::NoOpenat2 || self.error == EPERM)
        throw std::runtime_error(root + ": this kernel cannot open files beneath a folder only (openat2), so a "
                                        "simulated tree cannot be kept to itself");
    if (self.status != OpenStatus::Ok)
        throw std::runtime_error("cannot open " + root + ": " + plx::os::describe(self));
    // Judged by what was opened, whatever its name was judged to be before.
    struct statfs s {};
    // fstatfs judges the opened folder, even if the name now leads elsewhere after the checks by
    // name.
    if (::fstatfs(self.file.get(), &s) != 0)
        throw std::runtime_error(failure("cannot judge the file system of", root));
    std::string kernel = kernelName(s);
    // A file system outside the table is still refused when the opened folder lies under /sys or
    // /proc by the kernel's own name for it.
    if (kernel.empty())
        kernel = kernelFolderOf(openedAt(self.file.get()));
    if (!kernel.empty())
        throw std::runtime_error(root + ": on the kernel's " + kernel + ", not a simulated tree");
    // Walk compares every entry with this id, so each later mount check is relative to the root's
    // own mount.
    struct statx sx {};
    if (::statx(self.file.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        mountId_ = sx.stx_mnt_id;
}

// For messages: "." gives the root's path, "a/b" the root's path plus "/a/b".
std::string TreeFolder::pathOf(const std::string& relative) const
{
    return relative == "." ? path() : path() + "/" + relative;
}

Opened TreeFolder::open(const std::string& relative, int flags, mode_t mode) const
{
    return root_.open(relative, flags, mode);
}

// True only for a folder reached beneath the root, false when missing; any other outcome throws
// with describe's text.
bool TreeFolder::holdsFolder(const std::string& relative) const
{
    const Opened folder = root_.open(relative, O_PATH | O_DIRECTORY);
    if (folder.status == OpenStatus::Ok)
        return true;
    if (folder.status == OpenStatus::Missing)
        return false;
    throw std::runtime_error(pathOf(relative) + ": " + plx::os::describe(folder));
}

std::vector<std::string> TreeFolder::names(const std::string& relative) const
{
    const Opened folder = root_.open(relative, O_PATH | O_DIRECTORY);
    if (folder.status != OpenStatus::Ok)
        throw std::runtime_error("cannot list " + pathOf(relative) + ": " + plx::os::describe(folder));
    return listNames(folder.file.get(), pathOf(relative));
}

// Missing folders are no error here; callers take an invalid descriptor as the folder being
// absent.
Descriptor TreeFolder::parentIfThere(const std::string& relative) const
{
    Opened folder = root_.open(lastName(relative).first, O_PATH | O_DIRECTORY);
    if (folder.status != OpenStatus::Ok && folder.status != OpenStatus::Missing)
        throw std::runtime_error("cannot open the folder of " + pathOf(relative) + ": " + plx::os::describe(folder));
    return std::move(folder.file);
}

Descriptor TreeFolder::parentOf(const std::string& relative) const
{
    Descriptor folder = parentIfThere(relative);
    if (!folder.valid())
        throw std::runtime_error("cannot open the folder of " + pathOf(relative) + ": " + std::strerror(ENOENT));
    return folder;
}

// Walks "a/./b" as "a" then "a/b": each missing component is made with mkdirat in its parent
// opened beneath the root, then checked again to be a folder.
void TreeFolder::makeFolders(const std::string& relative) const
{
    std::string made;
    for (const fs::path& part : fs::path(relative)) {
        if (part.empty() || part == ".")
            continue;
        made = joined(made, part.string());
        if (holdsFolder(made))
            continue;
        const Descriptor folder = parentOf(made);
        // EEXIST is accepted; the holdsFolder check after decides whether what exists is a folder.
        if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error(failure("cannot make folder", pathOf(made)));
        if (!holdsFolder(made))
            throw std::runtime_error("cannot make folder " + pathOf(relative) + ": " + pathOf(made) +
                                     " is not a folder");
    }
}

void TreeFolder::makeSymlink(const std::string& target, const std::string& relative) const
{
    const Descriptor folder = parentOf(relative);
    // The target is stored as given; only where the link is made is kept beneath the root.
    if (::symlinkat(target.c_str(), folder.get(), lastName(relative).second.c_str()) != 0)
        throw std::runtime_error(failure("cannot make link", pathOf(relative)));
}

void TreeFolder::writeWholeFile(const std::string& relative, const std::string& text) const
{
    writeWholeFile(relative, text.data(), text.size());
}

void TreeFolder::writeWholeFile(const std::string& relative, const void* bytes, size_t length) const
{
    SimFile file(*this, relative, SimFile::Access::Create);
    // Written first and cut after, so a reader meanwhile never finds the file empty.
    file.writeAt(0, bytes, length);
    // Cuts off any older, longer content: a 10-byte file rewritten with 4 bytes has bytes 0 to 3
    // replaced, then is cut to 4.
    file.resize(length);
}

// Removes one entry without descending: a file is unlinked, a folder removed only if empty,
// otherwise the error throws. A missing parent or entry is no error.
void TreeFolder::removeEntry(const std::string& relative) const
{
    const std::string name = lastName(relative).second;
    const Descriptor folder = parentIfThere(relative);
    if (!folder.valid())
        return;
    const Looked entry = lookAt(folder.get(), name.c_str(), pathOf(relative));
    if (!entry.there)
        return;
    if (::unlinkat(folder.get(), name.c_str(), S_ISDIR(entry.mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        throw std::runtime_error(failure("cannot remove", pathOf(relative)));
}

// Refuses before touching anything when a mount point lies anywhere below; Walk checks again while
// removing. "." empties the root but keeps the root folder itself.
void TreeFolder::removeTree(const std::string& relative) const
{
    const std::string mount = firstMountPoint(relative);
    if (!mount.empty())
        throw std::runtime_error(pathOf(mount) + " is a mount point; nothing removed");
    const Walk walk(mountId_);
    if (relative == ".") {
        const Opened self = root_.open(".", O_PATH | O_DIRECTORY);
        if (self.status != OpenStatus::Ok)
            throw std::runtime_error("cannot open " + path() + ": " + plx::os::describe(self));
        walk.removeInside(self.file.get(), path(), 0);
        return;
    }
    const std::string name = lastName(relative).second;
    const Descriptor folder = parentIfThere(relative);
    if (!folder.valid())
        return;
    walk.removeAt(folder.get(), name, pathOf(relative), 0);
}

// A path relative to the root, "." when the root itself is on another mount, or "" when none or
// the entry is missing.
std::string TreeFolder::firstMountPoint(const std::string& relative) const
{
    const Walk walk(mountId_);
    if (relative == ".") {
        const Opened self = root_.open(".", O_PATH | O_DIRECTORY);
        if (self.status != OpenStatus::Ok)
            throw std::runtime_error("cannot open " + path() + ": " + plx::os::describe(self));
        return walk.mountInside(self.file.get(), ".", 0);
    }
    const std::string name = lastName(relative).second;
    const Descriptor folder = parentIfThere(relative);
    if (!folder.valid())
        return "";
    return walk.mountBelow(folder.get(), name, relative, 0);
}

// Read opens O_RDONLY, Write and Create O_RDWR; only Create makes a missing file.
SimFile::SimFile(const TreeFolder& tree, const std::string& relative, Access access) : path_(tree.pathOf(relative))
{
    const int flags = access == Access::Read ? O_RDONLY : O_RDWR;
    Opened opened = tree.open(relative, flags);
    // Only Missing leads to making the file; any other failed open falls through and throws below.
    if (opened.status == OpenStatus::Missing && access == Access::Create) {
        const auto [folderName, name] = lastName(relative);
        const Opened folder = tree.open(folderName, O_PATH | O_DIRECTORY);
        if (folder.status != OpenStatus::Ok)
            throw std::runtime_error("cannot make " + path_ + ": " + plx::os::describe(folder));
        // Made here and now, or not at all: never a file, link or FIFO someone put in its place.
        file_ = Descriptor(::openat(folder.file.get(), name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
        // O_NONBLOCK stays set on the made file; on a regular file it does not change reads or
        // writes.
        if (file_.valid())
            return;
        if (errno != EEXIST)
            throw std::runtime_error(failure("cannot make", path_));
        // EEXIST: another made it meanwhile, so the existing one is opened beneath the root
        // instead.
        opened = tree.open(relative, flags);
    }
    if (opened.status != OpenStatus::Ok)
        throw std::runtime_error("cannot open " + path_ + ": " + plx::os::describe(opened));
    file_ = std::move(opened.file);
}

// Loops until all `length` bytes arrive; end of file first throws with the offset reached, e.g. 8
// bytes from a 4-byte file gives "ends before byte 4".
void SimFile::readAt(uint64_t offset, void* bytes, size_t length) const
{
    auto* at = static_cast<char*>(bytes);
    while (length > 0) {
        const ssize_t got = ::pread(file_.get(), at, length, static_cast<off_t>(offset));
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

// Each read starts at text.size(), where the last ended, so the descriptor's file position is
// never used or moved.
std::string SimFile::readAll() const
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::pread(file_.get(), chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(failure("cannot read", path_));
        if (got == 0)
            return text;
        text.append(chunk, static_cast<size_t>(got));
    }
}

// A zero-byte write counts as failure, ending a loop that could otherwise repeat forever.
void SimFile::writeAt(uint64_t offset, const void* bytes, size_t length)
{
    const auto* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t put = ::pwrite(file_.get(), at, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw std::runtime_error(failure("cannot write", path_));
        at += put;
        length -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
}

// ftruncate grows the file with zero bytes or cuts it to `bytes`.
void SimFile::resize(uint64_t bytes)
{
    if (::ftruncate(file_.get(), static_cast<off_t>(bytes)) != 0)
        throw std::runtime_error(failure("cannot resize", path_));
}

void SimFile::setMode(mode_t mode)
{
    if (::fchmod(file_.get(), mode) != 0)
        throw std::runtime_error(failure("cannot change the mode of", path_));
}

} // namespace simcard
