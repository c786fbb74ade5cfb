#pragma once

#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Dravik::Host {

// One decoder decodebin tried for a stream and had to give up.
struct FailedDecoder {
    std::string name;                  // the element factory's name
    std::string reason;                // in our words: did not reach PAUSED, or could not be linked
    std::vector<std::string> messages; // GStreamer's errors and warnings the decoder posted, "error: TEXT (DEBUG)"
};

// What decodebin made of one stream under the policy.
struct PluggedStream {
    std::string caps;    // the stream's caps when decodebin looked for its decoders
    std::string codecId; // empty for caps the caps table does not know: decodebin's own order applied
    // The codec id whose policy chose the candidates: codecId, or the variant of it ("hevc.10bit") that the
    // stream's caps matched; empty where no policy applied.
    std::string policyCodecId;
    CoderSelection selection;
    std::vector<std::string> offered; // the candidates that could take the caps, put in decodebin's list
    std::vector<std::string> tried;   // the decoders decodebin tried, in order
    std::vector<FailedDecoder> failed;
    std::string decoder; // the decoder that stayed in the pipeline; empty when none did
};

// What a decodebin did under the policy, filled in from its streaming threads;
// read it once the pipeline has prerolled (or failed to) and before it is torn
// down: tearing down removes the decoders, which would read as failures.
class DecodebinRecord {
public:
    // One entry per stream whose decoders decodebin looked for, in the order it did.
    std::vector<PluggedStream> Streams() const;

    // Kept by ApplyDecoderPolicy's handlers; the host only reads.
    struct State;
    explicit DecodebinRecord(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// Makes decodebin (or uridecodebin, decodebin's bins inside playbin) choose each
// stream's decoders by the stored decoder policy: for the caps of each pad it
// is about to plug (its autoplug-factories), the decoder candidates of that
// codec (SelectCoders over the registry's coders) replace decodebin's own
// decoders in its list, in the policy's order, after the parsers, demuxers and
// other elements, which keep decodebin's order: a candidate that takes the
// caps only once a parser converted them (openh264dec after h264parse) is
// reached. A stream's policy is its codec's, or that of the most specific
// variant its caps match (StreamPropertiesOfCaps, PolicyCodecIdFor) that holds
// anything, decided on the caps of the stream's last question before its first
// decoder is tried (a parser's output says more than a demuxer's) and kept
// from then on. decodebin tries the next candidate when one fails to reach PAUSED;
// an exclusive coder is alone in the list, so it has no fallback. A codec with
// no candidate gets an empty list: the stream is left undecoded and decodebin
// says so (missing plugin); the stream is never skipped silently. The policy is
// read once, here: later edits need another call on a fresh decodebin. other,
// when given, names the coders of a second framework that shares the policy.
// A codec's decoders are read from the registry on its first stream, so the
// registry must outlive decodebin's plugging. The record stays valid as long as
// the host keeps it, whatever becomes of decodebin.
DecodebinRecord ApplyDecoderPolicy(GstElement* decodebin, Proc::IPolicyEx& policy, const GStreamerRegistry& registry,
                                   const OtherFrameworkCoders* other = nullptr);

// Only records what decodebin does, leaving its choice to the ranks: for a
// host that applied the policy as ranks, and to check that they reproduce it.
DecodebinRecord WatchDecodebin(GstElement* decodebin);

} // namespace Dravik::Host
