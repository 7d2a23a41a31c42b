#include "tests/support/card_root.h"

#include <fcntl.h>
#include <sys/stat.h>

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

bool holdsMarker(const TreeFolder& tree)
{
    if (tree.open(MARKER_NAME, O_RDONLY | O_NOFOLLOW).status != plx::os::OpenStatus::Ok)
        return false;
    return SimFile(tree, MARKER_NAME, SimFile::Access::Read).readAll() == MARKER_TEXT;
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
    if (!holdsMarker(tree))
        throw std::runtime_error(std::string("not empty and holds no card simcard made (no ") + MARKER_NAME +
                                 "); left as it was");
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
