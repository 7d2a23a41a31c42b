// The hostile trees: one file or folder of a simulated card swapped for
// something that would lead a program outside the card, or hold it forever,
// beside an outside folder of known content that is compared afterwards.
// Every program that opens files under a root runs against this one table.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace testing_support {

enum class Hostile {
    AbsoluteLink, // a link to the outside copy by its absolute path
    RelativeLink, // a link that climbs out of the card with ".."
    BindMount,    // the outside copy bind-mounted over it, in a private mount namespace
    CharDevice,   // the node of /dev/zero (1:5): reads give zeros, writes vanish
    BlockDevice,  // the node of a loop device on an outside file, never of a disk
    Fifo,         // a named pipe that nobody writes or reads
};

struct HostileKind {
    const char* name; // for test names: letters and digits only
    Hostile kind;
};

constexpr HostileKind HOSTILE_KINDS[] = {
    {"AbsoluteLink", Hostile::AbsoluteLink}, {"RelativeLink", Hostile::RelativeLink}, {"BindMount", Hostile::BindMount},
    {"CharDevice", Hostile::CharDevice},     {"BlockDevice", Hostile::BlockDevice},   {"Fifo", Hostile::Fifo},
};

inline void PrintTo(const HostileKind& k, std::ostream* out)
{
    *out << k.name;
}

// One hostile entry, planted at construction; its outside folder, its loop
// device and any mount it made here go with the object. A bind mount is made
// only where a program runs (mountInChild) or, for a test whose own process
// opens the files, in a private namespace of that process (mountHere).
class HostileEntry {
public:
    // Swaps `path`, an existing file or folder of a card, for `kind`; the
    // outside copy holds what it held. Throws when the plant itself fails.
    HostileEntry(const std::string& path, Hostile kind);
    ~HostileEntry();
    HostileEntry(const HostileEntry&) = delete;
    HostileEntry& operator=(const HostileEntry&) = delete;

    // Why this case cannot be had on this machine, for the skip; empty when it can.
    const std::string& unavailable() const { return unavailable_; }

    // For the child of a program run, between fork and exec: enters a private
    // mount namespace and makes the bind mount; ends the child with 126 and a
    // line on standard error when that fails. Nothing for the other kinds.
    void mountInChild() const;
    std::function<void()> inChild() const
    {
        return [this] { mountInChild(); };
    }
    // The bind mount in this process, after moving it into a private mount
    // namespace of its own; undone with the object. Empty, or why it failed.
    std::string mountHere();

    // The folder outside the card that the entry leads to.
    const std::string& outside() const { return outside_.path(); }
    // What changed outside since the plant, a line per path; empty when nothing.
    std::string outsideChanges() const;

private:
    void plantLink(bool absolute);
    void plantBlockDevice(bool folder);

    TempFolder outside_;
    std::string path_;
    std::string victim_; // the outside copy
    Hostile kind_;
    std::string unavailable_;
    int loop_ = -1; // the loop device, detached when closed
    bool mountedHere_ = false;
    Snapshot before_;
};

} // namespace testing_support
