// One run of the command tool, with its output and sleeps passed in.
#pragma once

#include <functional>
#include <string>

struct ToolIo {
    std::function<void(const std::string&)> print;
    std::function<void(unsigned microseconds)> sleep;
};

// Returns the exit status: 1 after a failure text or the usage text, else 0.
int runSlotlamp(int argc, const char* const* argv, const ToolIo& io);
