/*
 * Plants one hostile entry in place of a card file or folder. The constructor copies the original
 * into the outside temp folder, swaps the original for a link, device node, loop-backed block node
 * or fifo, then snapshots the outside folder for outsideChanges. Bind mounts happen only in
 * private mount namespaces: the constructor merely probes one in a throw-away child, and the real
 * mount is made by mountInChild in a program's child or by mountHere. Missing root or loop devices
 * go into unavailable_ for a skip, and other failures throw. The destructor unmounts and closes
 * the loop device.
 */
#include "tests/support/hostile_tree.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/private_mounts.h"

namespace fs = std::filesystem;

namespace testing_support {

namespace {

constexpr char VICTIM[] = "victim";
// A loop device's size is whole sectors of its file.
constexpr size_t SECTOR = 512;
// A folder has no bytes of its own, so its disk is this many bytes of DISK_PATTERN: 4096 / 512
// gives 8 sectors.
constexpr size_t FOLDER_DISK_BYTES = 4096;
constexpr char DISK_PATTERN = 0x5A;

// Moves the calling process into a new mount namespace whose mounts reach no
// other, then binds `source` over `target` there. Only system calls, so that a
// child between fork and exec may call it. Gives the errno and sets `step`.
int bindPrivately(const char* source, const char* target, const char*& step)
{
    // A nonzero errno from entering the namespace is passed up with step already naming that
    // stage.
    if (const int error = enterPrivateMounts(step))
        return error;
    step = "the bind mount";
    if (::mount(source, target, nullptr, MS_BIND, nullptr) != 0)
        return errno;
    return 0;
}

std::string failed(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Tries the bind mount in a throw-away child, so that nothing stays mounted.
std::string bindUnavailable(const std::string& source, const std::string& target)
{
    const std::string reason = "needs root and a private mount namespace";
    if (::geteuid() != 0)
        return reason + ": not root";
    // The child writes its errno, 0 on success, into this pipe; O_CLOEXEC keeps the descriptors
    // out of anything exec'd.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(failed("pipe", errno));
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(failed("fork", errno));
    // The child mounts in its own namespace and ends with _exit, so the parent's atexit handlers
    // and buffered output do not run twice, and the mount goes with the child.
    if (pid == 0) {
        const char* step = "";
        const int error = bindPrivately(source.c_str(), target.c_str(), step);
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(error == 0 ? 0 : 1);
    }
    (void)::close(report[1]);
    int error = 0;
    // The parent closed its write end first, so a child that exits without writing makes this read
    // hit end of file, and told stays false.
    const bool told = ::read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
    (void)::close(report[0]);
    // The child is only reaped; its exit code is discarded, and the word in the pipe decides.
    int status = 0;
    (void)::waitpid(pid, &status, 0);
    if (!told)
        return reason + ": the probe ended without a word";
    return error == 0 ? "" : failed(reason, error);
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// victim_ is built from outside_, which the class declares before path_ and victim_, so the temp
// folder already exists when it is used.
HostileEntry::HostileEntry(const std::string& path, Hostile kind) : path_(path), victim_(outside_ / VICTIM), kind_(kind)
{
    struct stat original {};
    // lstat, so a path that is already a link is examined itself rather than its target; there
    // must be something to swap.
    if (::lstat(path_.c_str(), &original) != 0)
        throw std::runtime_error(failed("no " + path_ + " to swap", errno));
    // Recorded before anything is replaced, because plantBlockDevice needs to know whether the
    // original had bytes to copy.
    const bool folder = S_ISDIR(original.st_mode);
    switch (kind_) {
    case Hostile::AbsoluteLink:
    case Hostile::RelativeLink:
        // copy_symlinks copies links inside a folder as links, so the outside copy holds what the
        // card held.
        fs::copy(path_, victim_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        plantLink(kind_ == Hostile::AbsoluteLink);
        break;
    case Hostile::BindMount:
        fs::copy(path_, victim_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Only the probe runs here; the mount waits for mountInChild or mountHere.
        unavailable_ = bindUnavailable(victim_, path_);
        break;
    case Hostile::CharDevice:
        // No outside copy is made for this kind; the original is simply replaced by the node.
        fs::remove_all(path_);
        if (::mknod(path_.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0)
            unavailable_ = failed("a device node needs root (mknod)", errno);
        break;
    case Hostile::BlockDevice: plantBlockDevice(folder); break;
    case Hostile::Fifo:
        // A fifo needs no root, so a failure here throws instead of becoming a skip.
        fs::remove_all(path_);
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error(failed("mkfifo " + path_, errno));
        break;
    }
    // Taken after the plant's own copies are made, so only later writes outside show as changes.
    before_ = snapshot(outside_.path());
}

// MNT_DETACH undoes the mount even if something still holds it open; closing loop_ lets
// LO_FLAGS_AUTOCLEAR detach the loop device.
HostileEntry::~HostileEntry()
{
    if (mountedHere_)
        (void)::umount2(path_.c_str(), MNT_DETACH);
    if (loop_ >= 0)
        (void)::close(loop_);
}

void HostileEntry::plantLink(bool absolute)
{
    // Both ends are made canonical; for example, a link at /t/card/bus/x to /u/victim becomes
    // ../../../u/victim, counted from the real parent folder.
    std::string target = fs::canonical(victim_).string();
    if (!absolute) {
        const fs::path from = fs::canonical(fs::path(path_).parent_path());
        target = fs::path(target).lexically_relative(from).string();
        // A relative target that does not begin with ../ would not leave the card, so the case
        // would not be hostile.
        if (target.rfind("../", 0) != 0)
            throw std::runtime_error("the link from " + path_ + " does not climb: " + target);
    }
    // The original goes only after the target is settled, so a failed climb check leaves the
    // card's entry in place.
    fs::remove_all(path_);
    fs::create_symlink(target, path_);
}

void HostileEntry::plantBlockDevice(bool folder)
{
    // The disk holds the file's own bytes, so that a read through it looks right.
    std::string bytes = folder ? std::string(FOLDER_DISK_BYTES, DISK_PATTERN) : readBytes(path_);
    // Whole sectors, at least one: 700 bytes round up to 2 sectors and are padded with zeros to
    // 1024, and an empty file still gets one zero sector.
    const size_t sectors = std::max<size_t>(1, (bytes.size() + SECTOR - 1) / SECTOR);
    bytes.resize(sectors * SECTOR, '\0');
    // Written before the root check, so the snapshot holds this file whether or not a loop device
    // follows.
    writeBytes(victim_, bytes);
    if (::geteuid() != 0) {
        unavailable_ = "a loop device needs root";
        return;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        unavailable_ = failed("no loop devices here (/dev/loop-control)", errno);
        return;
    }
    const int backing = ::open(victim_.c_str(), O_RDWR | O_CLOEXEC);
    // Other tests may take the free device first.
    for (int tries = 0; tries < 20 && loop_ < 0 && unavailable_.empty(); ++tries) {
        // Asks for the number of a free device. Another process may attach that device before
        // LOOP_CONFIGURE; the configure call then fails with EBUSY and the loop asks again, up to
        // 20 times.
        const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0) {
            unavailable_ = failed("no free loop device", errno);
            break;
        }
        const std::string node = "/dev/loop" + std::to_string(n);
        const int device = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0) {
            unavailable_ = failed("cannot open " + node, errno);
            break;
        }
        loop_config config{};
        config.fd = static_cast<uint32_t>(backing);
        // Detached once the last descriptor closes, even if this test dies.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        // On success the device's descriptor stays in loop_ until the destructor; any error other
        // than EBUSY ends the tries with a reason.
        if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            loop_ = device;
        } else {
            const int error = errno;
            (void)::close(device);
            if (error != EBUSY)
                unavailable_ = failed("cannot attach " + node, error);
        }
    }
    (void)::close(backing);
    (void)::close(control);
    // No device and no reason means all 20 tries met EBUSY.
    if (loop_ < 0) {
        if (unavailable_.empty())
            unavailable_ = "every loop device was taken";
        return;
    }
    struct stat device {};
    // The loop device's st_rdev becomes the number of the new node at path_, so path_ reaches the
    // outside file through that loop device.
    if (::fstat(loop_, &device) != 0)
        throw std::runtime_error(failed("fstat of the loop device", errno));
    fs::remove_all(path_);
    if (::mknod(path_.c_str(), S_IFBLK | 0600, device.st_rdev) != 0)
        throw std::runtime_error(failed("mknod " + path_, errno));
}

// Returns at once for every kind but BindMount. On failure it writes a fixed string with write and
// ends with _exit(126), allocating nothing between fork and exec; sizeof - 1 leaves out the
// closing NUL.
void HostileEntry::mountInChild() const
{
    if (kind_ != Hostile::BindMount)
        return;
    const char* step = "";
    if (bindPrivately(victim_.c_str(), path_.c_str(), step) == 0)
        return;
    static constexpr char FAILED[] = "hostile tree: the bind mount failed in the child\n";
    (void)!::write(STDERR_FILENO, FAILED, sizeof FAILED - 1);
    ::_exit(126);
}

std::string HostileEntry::mountHere()
{
    // A second call after a successful mount does nothing and reports success.
    if (kind_ != Hostile::BindMount || mountedHere_)
        return "";
    const char* step = "";
    const int error = bindPrivately(victim_.c_str(), path_.c_str(), step);
    // The text names the failing stage, from step, followed by the errno's message.
    if (error != 0)
        return failed(step, error);
    mountedHere_ = true;
    return "";
}

std::string HostileEntry::outsideChanges() const
{
    // What went through the loop device reaches its file.
    if (loop_ >= 0)
        (void)::fsync(loop_);
    return differences(before_, snapshot(outside_.path()));
}

} // namespace testing_support
