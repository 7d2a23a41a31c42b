#include "tests/support/card_root.h"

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

bool holdsMarker(const std::string& root)
{
    const std::string marker = root + "/" + MARKER_NAME;
    struct stat st {};
    if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return SimFile(marker, SimFile::Access::Read).readAll() == MARKER_TEXT;
}

std::vector<std::string> sortedEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
    const std::vector<std::string> names = sortedEntries(root);
    if (names.empty())
        return;
    if (!holdsMarker(root))
        throw std::runtime_error(std::string("not empty and holds no card simcard made (no ") + MARKER_NAME +
                                 "); left as it was");
    for (const std::string& name : names)
        if (!isCardEntry(name))
            throw std::runtime_error("holds " + name + " beside simcard's card; left as it was");
    // Everything is looked at before anything goes: a mount inside stops the whole removal.
    try {
        requireOneDevice(root + "/bus", st.st_dev);
        requireOneDevice(root + "/devices", st.st_dev);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + "; nothing removed");
    }
    removeTree(root + "/bus");
    removeTree(root + "/devices");
    // The marker goes last, so that a removal cut short still leaves a card simcard may replace.
    removeEntry(root + "/" + MARKER_NAME);
}

} // namespace simcard
