/*
 * Turns termination signals into a flag that long work can poll, then lets the process die by the
 * same signal once it has cleaned up. The constructor installs the handler and saves the old
 * actions, the handler records the signal and forwards it, and the destructor restores what was
 * saved. All of this state is global, so only one catcher may live at a time: a second would save
 * the first one's handler over the original actions.
 */
#include "process/Interruption.h"

#include <atomic>
#include <csignal>

namespace CodecPolicyTool {
namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// volatile sig_atomic_t is a type that a signal handler may write while the interrupted code reads
// it.
volatile std::sig_atomic_t caught = 0;
std::atomic<void (*)()> forward{nullptr};
struct sigaction previous[sizeof SIGNALS / sizeof SIGNALS[0]];

extern "C" void Catch(int signal)
{
    // Keeps the first signal: SIGTERM after SIGINT still ends the process as SIGINT, though
    // onSignal runs for both.
    if (caught == 0)
        caught = signal;
    if (void (*const onSignal)() = forward.load())
        onSignal();
}

} // namespace

InterruptionCatcher::InterruptionCatcher(void (*onSignal)())
{
    // Stored before the handlers go in, so that even the earliest signal reaches onSignal.
    forward.store(onSignal);
    struct sigaction action {};
    action.sa_handler = Catch;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a pipe or a terminal returns, and the work sees the flag.
    action.sa_flags = 0;
    for (std::size_t at = 0; at < sizeof SIGNALS / sizeof SIGNALS[0]; ++at)
        ::sigaction(SIGNALS[at], &action, &previous[at]);
}

InterruptionCatcher::~InterruptionCatcher()
{
    forward.store(nullptr);
    for (std::size_t at = 0; at < sizeof SIGNALS / sizeof SIGNALS[0]; ++at)
        ::sigaction(SIGNALS[at], &previous[at], nullptr);
}

int InterruptionCatcher::Caught() { return caught; }

void InterruptionCatcher::EndByCaughtSignal()
{
    const int signal = caught;
    if (signal == 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    // A blocked signal would stay pending after raise, so it is unblocked first. Death by the real
    // signal lets a parent see it: a shell reports SIGINT, number 2, as 130.
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}

} // namespace CodecPolicyTool
