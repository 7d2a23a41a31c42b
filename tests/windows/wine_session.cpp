/*
 * Runs commands from Linux inside a private Wine prefix under a work directory, writing each
 * command's output to its own log file. The constructor wipes and re-boots the prefix, copies the
 * given variables into the registry's session environment and restarts the wine server so services
 * see them. It then starts the debug-output monitor as the session's first process and waits for
 * its output file. run waits with a timeout and kills overruns, wine prepends "wine", debugTexts
 * reads the monitor's file, and the destructor kills the server before reaping the monitor.
 */
#include "tests/windows/wine_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp, so children inherit the variables the constructor set with setenv.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace winetest {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts a command with its standard input from /dev/null and its output and
// error in `outputFile`: Wine's processes and its server keep these open, so a
// pipe would never close.
pid_t spawn(const std::vector<std::string>& command, const std::string& outputFile)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Input comes from /dev/null, output goes to the file, and descriptor 2 is duplicated from 1,
    // so errors land in the same file.
    posix_spawn_file_actions_t actions;
    (void)posix_spawn_file_actions_init(&actions);
    (void)posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    (void)posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0], so "wine" and "wineserver" need no full path; a
    // nonzero result means nothing started.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    (void)posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + command[0]);
    return pid;
}

// Waits for the process; false if it has not ended within `timeout`.
bool waitFor(pid_t pid, std::chrono::milliseconds timeout, int& exitStatus)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A process killed by a signal reports 128 plus the signal number, as shells do;
            // SIGKILL (9) gives 137.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        // If waitpid fails, for example because the child was already reaped, the process counts
        // as ended and exitStatus is left unchanged.
        if (done < 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

void endProcess(pid_t pid)
{
    int ignored = 0;
    // The process gets 5 s to end on its own, then SIGKILL, then another wait so that no zombie is
    // left.
    if (!waitFor(pid, 5s, ignored)) {
        (void)::kill(pid, SIGKILL);
        (void)waitFor(pid, 5s, ignored);
    }
}

} // namespace

WineSession::WineSession(const std::string& work, const Environment& environment, const std::string& monitorProgram)
    : work_(work), prefix_(work + "/prefix"), debugFile_(work + "/debug-output.txt")
{
    // Removing the old prefix makes wineboot build every session from scratch.
    fs::remove_all(prefix_);
    fs::remove(debugFile_);
    fs::create_directories(work_ + "/home");
    fs::create_directories(work_ + "/tmp");
    fs::create_directories(work_ + "/logs");
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);
    ::setenv("HOME", (work_ + "/home").c_str(), 1);
    ::setenv("TMPDIR", (work_ + "/tmp").c_str(), 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The caller's variables are not inherited directly, so programs can only see them through the
    // registry values written below.
    for (const auto& [name, value] : environment)
        ::unsetenv(name.c_str()); // only the registry's value reaches the programs

    runOrThrow({"wineboot", "-i"}, 120s);
    for (const auto& [name, value] : environment)
        runOrThrow({"wine", "reg", "add", R"(HKLM\System\CurrentControlSet\Control\Session Manager\Environment)", "/v",
                    name, "/d", value, "/f"},
                   30s);
    // The values reach services only in a new session.
    runOrThrow({"wineserver", "-w"}, 60s);
    runOrThrow({"wineserver", "-p"}, 30s);

    // The monitor is the session's first process; its output file appears once it listens.
    monitor_ = spawn({"wine", monitorProgram, windowsPath(debugFile_)}, work_ + "/logs/monitor.log");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(debugFile_)) {
        int status = 0;
        // A zero timeout only checks whether the monitor has already exited; clearing monitor_
        // stops the destructor from waiting on it.
        if (waitFor(monitor_, 0ms, status)) {
            monitor_ = -1;
            throw std::runtime_error("the debug-output monitor ended: " + readFile(work_ + "/logs/monitor.log"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the debug-output monitor did not start");
        std::this_thread::sleep_for(20ms);
    }
}

WineSession::~WineSession()
{
    (void)run({"wineserver", "-k"}, 30s);
    if (monitor_ > 0)
        endProcess(monitor_);
}

RunResult WineSession::run(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    // Each call gets its own log, so the first is run-1.log and the second run-2.log.
    const std::string log = work_ + "/logs/run-" + std::to_string(++runs_) + ".log";
    const pid_t pid = spawn(command, log);
    RunResult result;
    // On timeout, exitStatus keeps the default from RunResult, and finished tells callers not to
    // trust it.
    result.finished = waitFor(pid, timeout, result.exitStatus);
    if (!result.finished)
        endProcess(pid);
    // The log is read even after a kill, so a hung command still shows what it printed.
    result.output = readFile(log);
    return result;
}

void WineSession::runOrThrow(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    const RunResult result = run(command, timeout);
    if (!result.finished || result.exitStatus != 0) {
        std::string line;
        for (const std::string& arg : command)
            line += arg + " ";
        throw std::runtime_error(line + (result.finished ? "failed" : "did not end") + ":\n" + result.output);
    }
}

RunResult WineSession::wine(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    std::vector<std::string> command{"wine"};
    command.insert(command.end(), args.begin(), args.end());
    return run(command, timeout);
}

std::vector<std::string> WineSession::debugTexts() const
{
    // Only whole lines: the monitor may be writing the last one.
    std::vector<std::string> texts;
    const std::string text = readFile(debugFile_);
    size_t start = 0;
    // Text after the last newline is dropped, so "a\nb" gives only "a".
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        texts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

std::string WineSession::windowsPath(const std::string& unixPath)
{
    // Wine maps Unix root to drive Z:, so /w/x/../tree becomes Z:\w\tree.
    std::string path = "Z:" + fs::absolute(unixPath).lexically_normal().string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace winetest
