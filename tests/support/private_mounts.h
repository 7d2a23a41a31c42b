// Runs a piece of a test in a forked child with mount and IPC namespaces of
// its own, mount propagation made private first, so that nothing it mounts
// reaches this machine and every mount goes with the child.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct PrivateRun {
    bool ran = false; // false: no private namespace could be had, and `text` says why
    std::string text; // the body's answer: "" when all was as expected, else what was not
};

// Moves the calling process into mount namespaces of its own (CLONE_NEWNS and
// `moreNamespaces`) and makes every mount private, so nothing mounted there
// reaches another namespace. Only system calls, so that a child between fork
// and exec may call it. Gives 0, or the errno with `step` naming what failed.
int enterPrivateMounts(const char*& step, int moreNamespaces = 0);

// The body may throw; its message is the answer. A body that has not ended
// after `seconds` is killed and answers so.
PrivateRun inPrivateMounts(const std::function<std::string()>& body, int seconds = 30);

} // namespace testing_support
