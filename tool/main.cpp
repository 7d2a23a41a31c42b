#include <unistd.h>

#include <cstdio>

#include "plx/os_files.h"
#include "tool/slotlamp.h"

int main(int argc, char** argv)
{
    // Every file of such a root then fails to open, as on a card that is not there.
    const std::string unjailed = plx::os::jailUnavailable();
    if (!unjailed.empty())
        (void)std::fprintf(stderr, "%s\n", unjailed.c_str());
    const ToolIo io{
        [](const std::string& text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); },
        [](unsigned microseconds) { (void)::usleep(microseconds); },
    };
    return runSlotlamp(argc, argv, io);
}
