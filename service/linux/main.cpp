// slotlampd runs in the foreground until it is ended from outside.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "plx/os_files.h"
#include "service/linux/slotlampd.h"
#include "service/linux/slotlampd_policy.h"

namespace {

// A starter may have left these ignored or blocked; the service is ended by
// them wherever it stands, and has nothing to clean up.
void endOnTermAndInterrupt()
{
    (void)std::signal(SIGTERM, SIG_DFL);
    (void)std::signal(SIGINT, SIG_DFL);
    sigset_t ending;
    (void)sigemptyset(&ending);
    (void)sigaddset(&ending, SIGTERM);
    (void)sigaddset(&ending, SIGINT);
    (void)sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

} // namespace

int main()
{
    endOnTermAndInterrupt();
    // Every file of such a root then fails to open, as on a card that is not there.
    const std::string unjailed = plx::os::jailUnavailable();
    if (!unjailed.empty())
        (void)std::fprintf(stderr, "%s\n", unjailed.c_str());
    const ServiceVariant variant{
        SLOTLAMPD_POLICY,
        // Each line is flushed, so a pipe or a service manager shows it at once.
        [](const std::string& line) {
            (void)std::puts(line.c_str());
            (void)std::fflush(stdout);
        },
        [](unsigned milliseconds) { (void)::usleep(milliseconds * 1000u); },
    };
    startSlotlampd(variant);
    ServiceWorkerThread(variant);
}
