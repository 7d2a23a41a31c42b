// simcard: builds and inspects simulated card trees for the demo, the
// benchmark and scripted tests. Switches and drives count from 0.
//   simcard create ROOT SWITCHES [STATUS0 STATUS1]   drive status bytes in hex, the same for
//                                                     every switch (default 08 08); "-" for no drive
//   simcard led ROOT [SWITCH]                         prints the LED data word
//   simcard status ROOT SWITCH DRIVE STATUS            sets a drive's status byte, adding the
//                                                     drive where there is none
// Every argument and ROOT itself are checked before anything is written: exit
// status 1 with one line on standard error when refused, 2 for a wrong count.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/card_root.h"
#include "tests/support/sim_tree.h"

namespace {

int usage()
{
    std::fputs("usage: simcard create ROOT SWITCHES [STATUS0 STATUS1] | led ROOT [SWITCH] | "
               "status ROOT SWITCH DRIVE STATUS\n",
               stderr);
    return 2;
}

// A refusal that names what it refuses; main prints it as "simcard: SUBJECT: REASON".
struct Refusal : std::runtime_error {
    Refusal(const std::string& subject, const std::string& reason) : std::runtime_error(subject + ": " + reason) {}
};

// One or two hex digits, as setpci shows a byte.
uint8_t statusByte(const std::string& text, bool noDriveAllowed)
{
    const bool digits = (text.size() == 1 || text.size() == 2) &&
                        std::isxdigit(static_cast<unsigned char>(text[0])) &&
                        std::isxdigit(static_cast<unsigned char>(text.back()));
    if (!digits)
        throw Refusal("status \"" + text + "\"", noDriveAllowed ? "not one or two hex digits, nor - for no drive"
                                                                : "not one or two hex digits");
    return static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
}

simcard::DriveSpec driveSpec(const std::string& text)
{
    simcard::DriveSpec spec;
    if (text == "-")
        spec.present = false;
    else
        spec.status = statusByte(text, true);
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

bool rightCount(const std::string& verb, int argc)
{
    return (verb == "create" && (argc == 4 || argc == 6)) || (verb == "led" && (argc == 3 || argc == 4)) ||
           (verb == "status" && argc == 6);
}

// The tree's root, resolved, or a refusal naming ROOT as given.
std::string checkedRoot(const std::string& text)
{
    if (text.empty())
        throw std::runtime_error("an empty ROOT names no folder; nothing written");
    try {
        return simcard::cardRoot(text);
    } catch (const std::exception& e) {
        throw Refusal(text, e.what());
    }
}

int create(const std::string& rootText, int argc, char** argv)
{
    simcard::SwitchSpec spec;
    if (argc == 6) {
        spec.drives[0] = driveSpec(argv[4]);
        spec.drives[1] = driveSpec(argv[5]);
    }
    // Bus numbers run out after 63 switches.
    const int switches = numberArgument(argv[3], 0, 63, "switch count");
    const std::string root = checkedRoot(rootText);
    try {
        simcard::clearForCreate(root);
    } catch (const std::exception& e) {
        throw Refusal(rootText, e.what());
    }
    simcard::SimTree tree(root, 0);
    for (int n = switches; n > 0; --n)
        tree.addSwitch(spec);
    return 0;
}

int led(const std::string& rootText, int argc, char** argv)
{
    const std::string root = checkedRoot(rootText);
    const int sw = existingSwitch(root, argc == 4 ? argv[3] : "0");
    simcard::SimTree tree(root, sw + 1);
    std::printf("0x%08x\n", tree.ledWord(sw));
    return 0;
}

int status(const std::string& rootText, char** argv)
{
    const uint8_t byte = statusByte(argv[5], false);
    const std::string root = checkedRoot(rootText);
    const int sw = existingSwitch(root, argv[3]);
    const int drive = numberArgument(argv[4], 0, 1, "drive");
    simcard::SimTree tree(root, sw + 1);
    tree.setDriveStatus(sw, drive, byte);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !rightCount(argv[1], argc))
        return usage();
    const std::string verb = argv[1];
    const std::string root = argv[2];
    try {
        if (verb == "create")
            return create(root, argc, argv);
        if (verb == "led")
            return led(root, argc, argv);
        return status(root, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simcard: %s\n", e.what());
        return 1;
    }
}
