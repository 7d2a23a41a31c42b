#include <unistd.h>

#include <cstdio>

#include "tool/slotlamp.h"

int main(int argc, char** argv)
{
    const ToolIo io{
        [](const std::string& text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); },
        [](unsigned microseconds) { (void)::usleep(microseconds); },
    };
    return runSlotlamp(argc, argv, io);
}
