// simcard: builds and inspects simulated card trees for the demo, the
// benchmark and scripted tests. Switches and drives count from 0.
//   simcard create ROOT SWITCHES [STATUS0 STATUS1]   drive status bytes in hex, the same for
//                                                     every switch (default 08 08); "-" for no drive
//   simcard led ROOT [SWITCH]                         prints the LED data word
//   simcard status ROOT SWITCH DRIVE STATUS            sets a drive's status byte, adding the
//                                                     drive where there is none
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/sim_tree.h"

namespace {

int usage()
{
    std::fputs("usage: simcard create ROOT SWITCHES [STATUS0 STATUS1] | led ROOT [SWITCH] | "
               "status ROOT SWITCH DRIVE STATUS\n",
               stderr);
    return 2;
}

simcard::DriveSpec driveSpec(const char* text)
{
    simcard::DriveSpec spec;
    if (std::string(text) == "-")
        spec.present = false;
    else
        spec.status = static_cast<uint8_t>(std::strtoul(text, nullptr, 16));
    return spec;
}

// A decimal number from `low` to `high`, or an error naming `what`.
int numberArgument(const char* text, int low, int high, const char* what)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        throw std::runtime_error(std::string(what) + " " + text + ": not a number from " + std::to_string(low) +
                                 " to " + std::to_string(high));
    return static_cast<int>(value);
}

// The number of a switch that the tree at `root` holds.
int existingSwitch(const std::string& root, const char* text)
{
    const int sw = numberArgument(text, 0, 63, "switch");
    if (!std::filesystem::exists(root + "/bus/pci/devices/" + formatPciAddress(simcard::switchAddresses(sw).upstream)))
        throw std::runtime_error("no switch " + std::to_string(sw) + " in " + root);
    return sw;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string verb = argv[1];
    const std::string root = argv[2];
    try {
        if (verb == "create" && (argc == 4 || argc == 6)) {
            simcard::SimTree tree(root, 0);
            simcard::SwitchSpec spec;
            if (argc == 6) {
                spec.drives[0] = driveSpec(argv[4]);
                spec.drives[1] = driveSpec(argv[5]);
            }
            // Bus numbers run out after 63 switches.
            for (int n = numberArgument(argv[3], 0, 63, "switch count"); n > 0; --n)
                tree.addSwitch(spec);
            return 0;
        }
        if (verb == "led" && (argc == 3 || argc == 4)) {
            const int sw = existingSwitch(root, argc == 4 ? argv[3] : "0");
            simcard::SimTree tree(root, sw + 1);
            std::printf("0x%08x\n", tree.ledWord(sw));
            return 0;
        }
        if (verb == "status" && argc == 6) {
            const int sw = existingSwitch(root, argv[3]);
            const int drive = numberArgument(argv[4], 0, 1, "drive");
            simcard::SimTree tree(root, sw + 1);
            tree.setDriveStatus(sw, drive, static_cast<uint8_t>(std::strtoul(argv[5], nullptr, 16)));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simcard: %s\n", e.what());
        return 1;
    }
    return usage();
}
