#pragma once

#include <Dravik/Host/DecodebinPolicy.h>

#include <string>
#include <vector>

namespace Dravik::Host {

// What GStreamer did with one media file up to its first frames.
struct GStreamerProbe {
    bool prerolled = false;             // every decoded stream reached a sink before the pipeline stopped
    std::vector<PluggedStream> streams; // as DecodebinRecord gives them
    std::vector<std::string> messages;  // GStreamer's errors and warnings, "error: TEXT (DEBUG)", in order
    // Why GStreamer could not read the file as media, as the FFmpeg side names it: "unreadable" (its
    // bytes could not be read), "not-media" (no stream was found in it) or "damaged" (reading it failed
    // otherwise); empty when it was read. A stream left undecoded is not this: its entry says why.
    std::string refusedAs;
    std::string refusal; // "not media: " and GStreamer's words for it
};

// Plays uri through uridecodebin into one fake sink per decoded stream until
// the pipeline prerolls, fails or timeoutSeconds pass. With policy, the stored
// decoder policy chooses the decoders (ApplyDecoderPolicy); without it, the
// ranks do, and the probe only records. GLib's own warnings and criticals
// raised meanwhile are among the messages instead of on standard error.
// gst_init must have run.
GStreamerProbe ProbeUri(const std::string& uri, Proc::IPolicyEx* policy, const GStreamerRegistry& registry,
                        const OtherFrameworkCoders* other = nullptr, int timeoutSeconds = 20);

} // namespace Dravik::Host
