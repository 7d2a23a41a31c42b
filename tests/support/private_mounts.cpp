/*
 * Runs a test body in a forked child that first enters mount and IPC namespaces of its own, and
 * carries its verdict back over a pipe as one kind byte followed by text. The parent reads that
 * pipe until it closes or a deadline passes, kills the child's whole process group on a timeout,
 * and always reaps the child before answering. An empty read, a timeout and a skipped namespace
 * each become a distinct PrivateRun.
 */
#include "tests/support/private_mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace testing_support {

namespace {

// The first byte of every answer: RAN when the body ran, SKIPPED when the namespaces could not be
// entered.
constexpr char RAN = 'R', SKIPPED = 'S';

// Retries on EINTR and after short writes; any other error or a zero-byte write stops silently,
// and the parent then sees a short or empty answer.
void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<size_t>(put);
    }
}

// _exit, not exit, so the forked copy of the test process runs none of its atexit handlers or
// static destructors.
[[noreturn]] void answer(int fd, char kind, const std::string& text)
{
    writeAll(fd, std::string(1, kind) + text);
    ::_exit(0);
}

[[noreturn]] void child(int fd, const std::function<std::string()>& body)
{
    // Its own process group, so that a child that hangs goes with every program it started.
    (void)::setpgid(0, 0);
    const char* step = "";
    // A failure answers SKIPPED with step and errno text, such as "no private mount namespace
    // (unshare: Operation not permitted)".
    if (const int error = enterPrivateMounts(step, CLONE_NEWIPC))
        answer(fd, SKIPPED, std::string("no private mount namespace (") + step + ": " + std::strerror(error) + ")");
    std::string text;
    try {
        // A throwing body still answers RAN, with "threw: ..." as its text, so it counts as a
        // failure, not a skip.
        text = body();
    } catch (const std::exception& e) {
        text = std::string("threw: ") + e.what();
    }
    answer(fd, RAN, text);
}

} // namespace

int enterPrivateMounts(const char*& step, int moreNamespaces)
{
    step = "unshare";
    if (::unshare(CLONE_NEWNS | moreNamespaces) != 0)
        return errno;
    // Without this, a mount made here could still reach the machine's own namespace.
    step = "making / private";
    // MS_REC carries MS_PRIVATE to every mount below "/" as well.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno;
    return 0;
}

PrivateRun inPrivateMounts(const std::function<std::string()>& body, int seconds)
{
    int pipe[2];
    // O_CLOEXEC keeps the write end out of programs the body execs, so the parent sees end of file
    // when the child itself exits.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipe[0]);
        child(pipe[1], body);
    }
    ::close(pipe[1]);
    (void)::setpgid(pid, pid);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fds{pipe[0], POLLIN, 0};
        // Once the deadline has passed, poll is skipped and ready is 0, which counts as a timeout.
        const int ready = left.count() > 0 ? ::poll(&fds, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe[0]);
    if (timedOut)
        (void)::kill(-pid, SIGKILL);
    int status = 0;
    (void)::waitpid(pid, &status, 0);
    if (timedOut)
        return {true, "did not end within " + std::to_string(seconds) + " s"};
    // The child died before writing, such as by a signal; reported as ran, so the test fails
    // rather than skips.
    if (got.empty())
        return {true, "the child ended without an answer"};
    return {got[0] == RAN, got.substr(1)};
}

} // namespace testing_support
