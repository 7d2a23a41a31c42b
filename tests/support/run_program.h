// Runs a program to its end with extra environment variables and collects its output.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramResult {
    std::string out;
    std::string err;
    int exitStatus = -1;   // -1 when it did not exit normally
    bool timedOut = false; // killed at its time limit
};

struct RunOptions {
    // Killed once it has run this long; zero: no limit.
    std::chrono::milliseconds limit{0};
    // Runs in the child between fork and exec, such as to enter a mount
    // namespace of its own; it may only make system calls.
    std::function<void()> inChild;
};

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                         const RunOptions& options = {});

} // namespace testing_support
