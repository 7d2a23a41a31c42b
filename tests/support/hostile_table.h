// A program's hostile-tree table as parameterised tests: every hostile kind
// against every target of the program's own list, each named TARGET_KIND.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/support/hostile_tree.h"

namespace testing_support {

template <class Targets>
auto everyHostileKindAgainst(const Targets& targets)
{
    return testing::Combine(testing::ValuesIn(HOSTILE_KINDS), testing::ValuesIn(targets));
}

// The test name of one (kind, target) case; each target has a `name` too.
struct HostileCaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
    }
};

} // namespace testing_support
