// Runs the real simcard, bounded in time, for the tests of tests/support.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace testing_support {

// Killed after 10 s, so that no run can hang a test; a run killed so has no exit status (-1).
inline ProgramResult simcardRun(const std::vector<std::string>& args)
{
    RunOptions bounded;
    bounded.limit = std::chrono::seconds(10);
    return runProgram(SIMCARD_PATH, args, {}, bounded);
}

} // namespace testing_support
