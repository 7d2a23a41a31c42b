/*
 * Runs a program as a child process with a rewritten environment, its standard output piped back
 * to the parent, and reaps it. The constructor builds the environment and argument arrays before
 * the fork, so the child does no more than set signals, call dup2, run the optional hook and exec.
 * readLine keeps bytes from the pipe in pending_ until a whole line is there. reap checks waitpid
 * without blocking and keeps the status in waitStatus_. running, endWith and the destructor all go
 * through reap, so once the child is reaped no further waitpid or kill reaches its pid.
 */
#include "tests/service/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace servicetest {

using Clock = std::chrono::steady_clock;

ServiceProcess::ServiceProcess(const std::string& program, const std::string& sysfsRoot, bool ignoreEndingSignals,
                               const std::function<void()>& inChild)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    // Every variable is copied except an existing PLXPCI_SYSFS_ROOT, so the child sees exactly
    // one, the one pushed next; 18 is the length of that prefix with its '='.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "PLXPCI_SYSFS_ROOT=", 18) != 0)
            env.emplace_back(*entry);
    env.push_back("PLXPCI_SYSFS_ROOT=" + sysfsRoot);
    // These pointers point into env's strings, so env must not grow or change after this or they
    // would dangle.
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    int pipeEnds[2];
    // Both ends close on exec; the copy dup2 makes on standard output does not carry the flag, so
    // the program keeps only its stdout end.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) {
        (void)::close(pipeEnds[0]);
        (void)::close(pipeEnds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Dispositions set to ignored survive execve, so the program starts with these signals
        // already ignored.
        if (ignoreEndingSignals) {
            (void)::signal(SIGTERM, SIG_IGN);
            (void)::signal(SIGINT, SIG_IGN);
        }
        (void)::dup2(pipeEnds[1], STDOUT_FILENO);
        if (inChild)
            inChild();
        (void)::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    (void)::close(pipeEnds[1]);
    // With the write end closed here, read returns 0 once the child's output is closed, which
    // readLine takes as the process having ended.
    output_ = pipeEnds[0];
}

ServiceProcess::~ServiceProcess()
{
    // A child still running is killed outright and waited for up to 10 seconds, so a failed test
    // leaves no process behind.
    if (running()) {
        (void)::kill(pid_, SIGKILL);
        (void)reap(std::chrono::seconds(10));
    }
    if (output_ >= 0)
        (void)::close(output_);
}

std::optional<std::string> ServiceProcess::readLine(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // A line already buffered is returned before any poll, so one read that brought several
        // lines serves several calls.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{output_, POLLIN, 0};
        // A timeout of 0 still makes one poll that does not block, so readLine(0ms) returns only
        // output already there; a poll error counts as no line.
        if (left.count() < 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt; // the output is closed: the process has ended
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

bool ServiceProcess::running()
{
    // reap with zero timeout makes a single waitpid check; a reaped child, or one never started,
    // is not running.
    return !reap(std::chrono::milliseconds(0)) && pid_ > 0;
}

std::optional<int> ServiceProcess::endWith(int signal, std::chrono::milliseconds timeout)
{
    if (running())
        (void)::kill(pid_, signal);
    return reap(timeout);
}

std::optional<int> ServiceProcess::reap(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // With a zero timeout this loop makes exactly one waitpid call, since the deadline has already
    // passed when it returns 0.
    while (!waitStatus_ && pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // The status is kept, so later calls return it without waiting again.
        if (done == pid_)
            waitStatus_ = status;
        else if (done < 0 || Clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return waitStatus_;
}

} // namespace servicetest
