/*
 * Records every entry under a folder, keyed by relative path, with its type, permission bits, link
 * target and file bytes, without following links, and lists how two such records disagree.
 * snapshot walks the tree and fills each entry through entryAt; differences compares two
 * snapshots.
 */
#include "tests/support/tree_snapshot.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

SnapshotEntry entryAt(const fs::path& path)
{
    SnapshotEntry entry;
    struct stat st {};
    // lstat describes a link itself, not its target; on failure the entry stays '?' with mode 0.
    if (::lstat(path.c_str(), &st) != 0)
        return entry;
    // Keeps permission, setuid, setgid and sticky bits, dropping the file-type bits.
    entry.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        entry.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        entry.type = 'l';
        entry.target = fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
        entry.type = 'f';
        std::ifstream in(path, std::ios::binary);
        entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return entry;
}

} // namespace

Snapshot snapshot(const std::string& folder)
{
    Snapshot found;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return found;
    // The iterator does not follow links to folders unless asked.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        found[entry.path().lexically_relative(folder).string()] = entryAt(entry.path());
    return found;
}

// With expected {a, b} and actual {b, c}, b equal, the result is "missing a\nextra c\n".
std::string differences(const Snapshot& expected, const Snapshot& actual)
{
    std::string text;
    for (const auto& [path, entry] : expected) {
        const auto other = actual.find(path);
        if (other == actual.end())
            text += "missing " + path + "\n";
        else if (!(other->second == entry))
            text += "differs " + path + "\n";
    }
    for (const auto& [path, entry] : actual)
        if (expected.count(path) == 0)
            text += "extra " + path + "\n";
    return text;
}

} // namespace testing_support
