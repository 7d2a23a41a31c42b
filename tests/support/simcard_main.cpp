// simcard: builds and inspects simulated card trees for the demo, the
// benchmark and scripted tests.
//   simcard create ROOT SWITCHES [STATUS0 STATUS1]   drive status bytes in hex; "-" for no drive
//   simcard led ROOT [SWITCH]                         prints the LED data word
//   simcard status ROOT SWITCH DRIVE STATUS            sets a drive's status byte
#include <cstdio>
#include <cstdlib>
#include <exception>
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
            for (int n = std::atoi(argv[3]); n > 0; --n)
                tree.addSwitch(spec);
            return 0;
        }
        if (verb == "led" && (argc == 3 || argc == 4)) {
            const int sw = argc == 4 ? std::atoi(argv[3]) : 0;
            simcard::SimTree tree(root, sw + 1);
            std::printf("0x%08x\n", tree.ledWord(sw));
            return 0;
        }
        if (verb == "status" && argc == 6) {
            const int sw = std::atoi(argv[3]);
            simcard::SimTree tree(root, sw + 1);
            tree.setDriveStatus(sw, std::atoi(argv[4]), static_cast<uint8_t>(std::strtoul(argv[5], nullptr, 16)));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simcard: %s\n", e.what());
        return 1;
    }
    return usage();
}
