#pragma once

#include <Dravik/Host/CoderSelection.h>

#include <string>
#include <vector>

// The decoder policy as mpv's options. mpv keeps one priority list of video
// decoders (--vd) and one of audio decoders (--ad) for every stream, each
// entry a decoder name of FFmpeg's; for a stream it tries the entries of the
// stream's codec in order, then the codec's other decoders in FFmpeg's order.
// Hardware decoding is one API for every codec (--hwdec), tried before any
// decoder, for the codecs --hwdec-codecs lists.
namespace CodecPolicyTool {

// What a codec's decoders decode, as far as mpv's options tell them apart.
enum class MpvMediaKind { Video, Audio, Other };

// One stored codec id's decoder policy, applied to FFmpeg's decoders of its codec.
struct MpvCodecPolicy {
    std::string codecId; // as stored: may carry a variant suffix ("hevc.10bit")
    MpvMediaKind kind = MpvMediaKind::Other;
    Dravik::Host::CoderList listed; // FFmpeg's decoders of the codec, hardware paths included
    Dravik::Host::CoderSelection selection;
};

struct MpvOptions {
    std::vector<std::string> videoDecoders; // --vd, in priority order
    std::vector<std::string> audioDecoders; // --ad
    std::string hwdec = "no";               // --hwdec: "no", or an API's copy-back mode ("vaapi-copy")
    std::vector<std::string> hwdecCodecs;   // --hwdec-codecs; empty with hwdec "no"
    std::vector<std::string> notes;         // one line, after "<codec id>: ", per choice mpv cannot express
};

// The options that make mpv choose the decoders codecs' policies choose, as
// far as its global lists can. A codec gets list entries only when mpv's own
// order would not try its candidates in the policy's order; hardware decoding
// goes to the API that most codecs name as their first candidate.
MpvOptions MpvOptionsOf(const std::vector<MpvCodecPolicy>& codecs);

// The options as mpv.conf lines ("vd=libvpx-vp9"), or as its command line's arguments ("--vd=libvpx-vp9").
std::vector<std::string> MpvConfigLines(const MpvOptions& options);
std::vector<std::string> MpvArguments(const MpvOptions& options);

} // namespace CodecPolicyTool
