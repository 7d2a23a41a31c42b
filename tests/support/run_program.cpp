/*
 * Forks and execs a program with its stdout and stderr on two pipes, after setting extra
 * environment variables and running an optional hook in the child. The parent polls both pipes,
 * appending what arrives, until each reaches end of file. When a time limit is set and poll times
 * out, the program is killed and reading continues until its pipes close. The child is reaped
 * last, and its exit status recorded only if it exited normally.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// One read per readiness; end of file or a read error marks the stream closed, and both closed
// ends the collecting loop.
void drain(int fd, std::string& into, bool& open)
{
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0)
        into.append(buffer, static_cast<size_t>(got));
    else
        open = false;
}

} // namespace

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment, const RunOptions& options)
{
    int out[2], err[2];
    // O_CLOEXEC on all four ends; dup2 clears that flag on the copies at 1 and 2, so the program
    // keeps only its stdout and stderr.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // setenv runs after fork, so only the child's environment changes; the hook then runs with
        // those variables set.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (options.inChild)
            options.inChild();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // argv[0] is the path itself, and the null entry ends the list as execv needs; a failed
        // execv exits with 127.
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramResult result;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + options.limit;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        int wait = -1;
        // -1 makes poll wait without limit: when no limit is set, or once the program has been
        // killed and only its pipes' closing is awaited.
        if (options.limit.count() > 0 && !result.timedOut) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Clamped at 0, so a passed deadline polls without waiting, gets 0 ready and leads to
            // the kill.
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        // A negative descriptor makes poll ignore that entry, so a closed stream no longer wakes
        // it.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait);
        // A poll error, EINTR included, ends the collecting; whatever was read so far is returned.
        if (ready < 0)
            break;
        if (ready == 0) {
            // Its output closes once it is gone.
            (void)::kill(pid, SIGKILL);
            result.timedOut = true;
            continue;
        }
        // POLLHUP or POLLERR also set revents, leading to a read that returns 0 or fails and marks
        // the stream closed.
        if (outOpen && fds[0].revents)
            drain(out[0], result.out, outOpen);
        if (errOpen && fds[1].revents)
            drain(err[0], result.err, errOpen);
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // exitStatus stays -1 when a signal ended it, as after the kill at the time limit.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace testing_support
