// Runs the real simcard, bounded in time, for the tests of tests/support.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace testing_support {

// Killed after 10 s, so that no run can hang a test; a run killed so has no exit status (-1).
inline ProgramResult simcardRun(const std::vector<std::string>& args)
{
    std::vector<std::string> bounded = {"-s", "KILL", "10", SIMCARD_PATH};
    bounded.insert(bounded.end(), args.begin(), args.end());
    return runProgram(TIMEOUT_PATH, bounded);
}

} // namespace testing_support
