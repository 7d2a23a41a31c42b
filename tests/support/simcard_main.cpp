// simcard: builds and inspects simulated card trees for the demo, the
// benchmark and scripted tests. Switches and drives count from 0.
//   simcard create ROOT SWITCHES [STATUS0 STATUS1]   drive status bytes in hex, the same for
//                                                     every switch (default 08 08); "-" for no drive
//   simcard led ROOT [SWITCH]                         prints the LED data word
//   simcard status ROOT SWITCH DRIVE STATUS            sets a drive's status byte, adding the
//                                                     drive where there is none
// Each verb may be followed by "--first-bus BUS": the first switch's upstream
// port on BUS (hex, 01 to fc; default 01), each further switch four buses on.
// led and status need the BUS that the card was made with.
// Every argument and ROOT itself are checked before anything is written: exit
// status 1 with one line on standard error when refused, 2 for a wrong count.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/card_root.h"
#include "tests/support/sim_tree.h"

namespace {

int usage()
{
    std::fputs("usage: simcard create [--first-bus BUS] ROOT SWITCHES [STATUS0 STATUS1] | "
               "led [--first-bus BUS] ROOT [SWITCH] | status [--first-bus BUS] ROOT SWITCH DRIVE STATUS\n",
               stderr);
    return 2;
}

// A refusal that names what it refuses; main prints it as "simcard: SUBJECT: REASON".
struct Refusal : std::runtime_error {
    Refusal(const std::string& subject, const std::string& reason) : std::runtime_error(subject + ": " + reason) {}
};

// One or two hex digits, as setpci shows a byte and lspci a bus.
bool oneOrTwoHexDigits(const std::string& text)
{
    return (text.size() == 1 || text.size() == 2) && std::isxdigit(static_cast<unsigned char>(text[0])) &&
           std::isxdigit(static_cast<unsigned char>(text.back()));
}

uint8_t statusByte(const std::string& text, bool noDriveAllowed)
{
    if (!oneOrTwoHexDigits(text))
        throw Refusal("status \"" + text + "\"",
                      noDriveAllowed ? "not one or two hex digits, nor - for no drive" : "not one or two hex digits");
    return static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// A bus that leaves the first switch its four buses.
uint8_t firstBusArgument(const std::string& text)
{
    const unsigned long bus = oneOrTwoHexDigits(text) ? std::strtoul(text.c_str(), nullptr, 16) : 0;
    if (bus == 0 || simcard::switchesFrom(static_cast<uint8_t>(bus)) == 0)
        throw Refusal("first bus \"" + text + "\"", "not a bus from 01 to fc in hex");
    return static_cast<uint8_t>(bus);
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

// A number of decimal digits only, from `low` to `high`, or an error naming `what`.
int numberArgument(const std::string& text, int low, int high, const char* what)
{
    int value = 0;
    bool digits = !text.empty();
    for (const char c : text) {
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
        // Past `high` already: the rest need not be counted.
        if (digits && value <= high)
            value = value * 10 + (c - '0');
    }
    if (!digits || value < low || value > high)
        throw Refusal(std::string(what) + " \"" + text + "\"",
                      "not a number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// Refuses a tree that does not hold switch `sw`.
void requireSwitch(const simcard::SimTree& tree, int sw)
{
    if (!tree.hasSwitch(sw))
        throw std::runtime_error("no switch " + std::to_string(sw) + " in " + tree.root());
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

int create(const std::string& rootText, int argc, char** argv, const char* firstBusText)
{
    simcard::SwitchSpec spec;
    if (argc == 6) {
        spec.drives[0] = driveSpec(argv[4]);
        spec.drives[1] = driveSpec(argv[5]);
    }
    const uint8_t firstBus = firstBusText ? firstBusArgument(firstBusText) : simcard::FIRST_BUS;
    // Bus numbers run out at bus ff: after 63 switches from bus 01.
    const int switches = numberArgument(argv[3], 0, simcard::switchesFrom(firstBus), "switch count");
    const std::string root = checkedRoot(rootText);
    try {
        simcard::clearForCreate(root);
    } catch (const std::exception& e) {
        throw Refusal(rootText, e.what());
    }
    simcard::SimTree tree(root, 0, 0, firstBus);
    for (int n = switches; n > 0; --n)
        tree.addSwitch(spec);
    return 0;
}

// Makes nothing, so it also reads a card that cannot be written.
int led(const std::string& rootText, int argc, char** argv, const char* firstBusText)
{
    const uint8_t firstBus = firstBusText ? firstBusArgument(firstBusText) : simcard::FIRST_BUS;
    const int sw = numberArgument(argc == 4 ? argv[3] : "0", 0, simcard::switchesFrom(firstBus) - 1, "switch");
    const std::string root = checkedRoot(rootText);
    const simcard::SimTree tree(root, sw + 1, 0, firstBus);
    requireSwitch(tree, sw);
    std::printf("0x%08x\n", tree.ledWord(sw));
    return 0;
}

int status(const std::string& rootText, char** argv, const char* firstBusText)
{
    const uint8_t byte = statusByte(argv[5], false);
    const uint8_t firstBus = firstBusText ? firstBusArgument(firstBusText) : simcard::FIRST_BUS;
    const int sw = numberArgument(argv[3], 0, simcard::switchesFrom(firstBus) - 1, "switch");
    const int drive = numberArgument(argv[4], 0, 1, "drive");
    const std::string root = checkedRoot(rootText);
    simcard::SimTree tree(root, sw + 1, 0, firstBus);
    requireSwitch(tree, sw);
    tree.setDriveStatus(sw, drive, byte);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The verb's words as they would be without "--first-bus BUS".
    std::vector<char*> words(argv, argv + argc);
    const char* firstBus = nullptr;
    if (words.size() >= 3 && std::strcmp(words[2], "--first-bus") == 0) {
        if (words.size() < 4)
            return usage();
        firstBus = words[3];
        words.erase(words.begin() + 2, words.begin() + 4);
    }
    const int count = static_cast<int>(words.size());
    if (count < 3 || !rightCount(words[1], count))
        return usage();
    const std::string verb = words[1];
    const std::string root = words[2];
    try {
        if (verb == "create")
            return create(root, count, words.data(), firstBus);
        if (verb == "led")
            return led(root, count, words.data(), firstBus);
        return status(root, words.data(), firstBus);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simcard: %s\n", e.what());
        return 1;
    }
}
