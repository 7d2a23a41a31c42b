// Runs a program to its end with extra environment variables and collects its output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 when it did not exit normally
};

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace testing_support
