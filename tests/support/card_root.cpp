#include "tests/support/card_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/sim_files.h"
#include "tests/support/sim_tree.h"

namespace fs = std::filesystem;

namespace simcard {

namespace {

// The top-level entries of a card: its two trees and the marker.
constexpr const char* CARD_ENTRIES[] = {"bus", "devices", MARKER_NAME};

bool isCardEntry(const std::string& name)
{
    return std::find(std::begin(CARD_ENTRIES), std::end(CARD_ENTRIES), name) != std::end(CARD_ENTRIES);
}

// Why the root's marker is not simcard's, in words for the refusal; "" when it is.
// Only as many bytes as the marker's text are ever read, whatever the file's size.
std::string markerFault(const TreeFolder& tree)
{
    const plx::os::Opened marker = tree.open(MARKER_NAME, O_RDONLY | O_NOFOLLOW);
    if (marker.status == plx::os::OpenStatus::Missing)
        return std::string("no ") + MARKER_NAME;
    if (marker.status != plx::os::OpenStatus::Ok)
        return std::string("its ") + MARKER_NAME + " is not a plain file";
    const size_t length = sizeof MARKER_TEXT - 1;
    if (marker.info.st_size > static_cast<off_t>(length))
        return std::string("its ") + MARKER_NAME + " is larger than simcard's marker";
    std::string text(length, '\0');
    const ssize_t got = ::pread(marker.file.get(), text.data(), length, 0);
    if (got != static_cast<ssize_t>(length) || text != MARKER_TEXT)
        return std::string("its ") + MARKER_NAME + " holds other text than simcard's marker";
    return "";
}

} // namespace

std::string cardRoot(const std::string& text)
{
    std::error_code error;
    fs::path root = fs::weakly_canonical(fs::absolute(text, error), error);
    if (error)
        throw std::runtime_error("cannot resolve: " + error.message() + "; nothing written");
    const std::string kernel = kernelFileSystemOf(root.string());
    if (!kernel.empty())
        throw std::runtime_error("on the kernel's " + kernel + ", not a simulated tree; nothing written");
    const std::string folder = kernelFolderOf(root.string());
    if (!folder.empty())
        throw std::runtime_error("on the kernel's " + folder +
                                 ", not a simulated tree whatever is mounted there; nothing written");
    // weakly_canonical keeps a trailing separator of the text; the tree's paths add their own.
    if (root.has_relative_path() && !root.has_filename())
        root = root.parent_path();
    return root.string();
}

void clearForCreate(const std::string& root)
{
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw std::runtime_error(std::string("cannot look at it: ") + std::strerror(errno) + "; nothing written");
    }
    if (!S_ISDIR(st.st_mode))
        throw std::runtime_error("not a folder; left as it was");
    const TreeFolder tree(root);
    const std::vector<std::string> names = tree.names(".");
    if (names.empty())
        return;
    const std::string fault = markerFault(tree);
    if (!fault.empty())
        throw std::runtime_error("not empty and holds no card simcard made (" + fault + "); left as it was");
    for (const std::string& name : names)
        if (!isCardEntry(name))
            throw std::runtime_error("holds " + name + " beside simcard's card; left as it was");
    // Everything is looked at before anything goes: a mount inside stops the whole removal.
    const std::string mount = tree.firstMountPoint(".");
    if (!mount.empty())
        throw std::runtime_error(tree.pathOf(mount) + " is a mount point inside the card; nothing removed");
    tree.removeTree("bus");
    tree.removeTree("devices");
    // The marker goes last, so that a removal cut short still leaves a card simcard may replace.
    tree.removeEntry(MARKER_NAME);
}

} // namespace simcard
