// A service program run as a child process on a simulated tree, with its
// standard output read line by line; killed and reaped if a test leaves it running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace servicetest {

class ServiceProcess {
public:
    // Starts `program` with PLXPCI_SYSFS_ROOT set to `sysfsRoot`. With
    // `ignoreEndingSignals` it starts with SIGTERM and SIGINT ignored, as a
    // careless starter might leave them. `inChild` runs between fork and exec,
    // such as to enter a mount namespace of its own; it may only make system calls.
    ServiceProcess(const std::string& program, const std::string& sysfsRoot, bool ignoreEndingSignals = false,
                   const std::function<void()>& inChild = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The next whole line of output, without its line end, or none within `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    bool running();

    // Sends `signal` and waits up to `timeout` for the end; gives the wait status.
    std::optional<int> endWith(int signal, std::chrono::milliseconds timeout);

private:
    std::optional<int> reap(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    std::optional<int> waitStatus_;
};

} // namespace servicetest
