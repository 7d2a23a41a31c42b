// Every entry below a folder, not following links, so that two trees can be
// compared file by file.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace testing_support {

struct SnapshotEntry {
    char type = '?';    // 'd' folder, 'f' file, 'l' link, '?' anything else
    mode_t mode = 0;    // permission bits
    std::string target; // a link's target
    std::string bytes;  // a file's content

    bool operator==(const SnapshotEntry& other) const
    {
        return type == other.type && mode == other.mode && target == other.target && bytes == other.bytes;
    }
};

// Keyed by the path relative to the folder; empty when the folder does not exist.
using Snapshot = std::map<std::string, SnapshotEntry>;

Snapshot snapshot(const std::string& folder);
// "" when equal; else the differing paths, a line each.
std::string differences(const Snapshot& expected, const Snapshot& actual);

} // namespace testing_support
