#pragma once

namespace CodecPolicyTool {

// SIGINT, SIGTERM and SIGHUP caught while it lives, so that long work can stop
// at a point of its own choosing and leave nothing half done; the process then
// ends by the signal as it would have without the catcher.
class InterruptionCatcher {
public:
    // Installs the handlers; each signal caught also calls onSignal, from the handler, so it must be
    // async-signal-safe (PolicyTranscoder::Interrupt is).
    explicit InterruptionCatcher(void (*onSignal)() = nullptr);
    ~InterruptionCatcher(); // puts the previous ones back
    InterruptionCatcher(const InterruptionCatcher&) = delete;
    InterruptionCatcher& operator=(const InterruptionCatcher&) = delete;

    // The signal caught first, or 0.
    static int Caught();

    // Once the work has cleaned up: ends the process by the caught signal,
    // with its default action. Returns when none was caught.
    void EndByCaughtSignal();
};

} // namespace CodecPolicyTool
