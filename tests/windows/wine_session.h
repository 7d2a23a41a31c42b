// A Wine session of the tests' own: a fresh prefix in a work folder of the
// build, with HOME and TMPDIR there too, registry environment values set, the
// session restarted and kept alive, and the debug-output monitor listening.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace winetest {

struct RunResult {
    bool finished = false; // false: ended by the test after its time ran out
    int exitStatus = -1;
    std::string output; // standard output and error together
};

class WineSession {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Throws std::runtime_error, with what Wine said, when a step fails.
    WineSession(const std::string& work, const Environment& environment, const std::string& monitorProgram);
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // Runs `wine ARGS` in the session.
    RunResult wine(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Every text the monitor has caught so far, in order.
    std::vector<std::string> debugTexts() const;
    const std::string& prefix() const { return prefix_; }

    // The Windows name of a Unix path: drive Z: is the Unix root.
    static std::string windowsPath(const std::string& unixPath);

private:
    RunResult run(const std::vector<std::string>& command, std::chrono::milliseconds timeout);
    void runOrThrow(const std::vector<std::string>& command, std::chrono::milliseconds timeout);

    std::string work_;
    std::string prefix_;
    std::string debugFile_;
    int runs_ = 0;
    pid_t monitor_ = -1;
};

} // namespace winetest
