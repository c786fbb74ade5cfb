#pragma once

#include <Dravik/Host/CoderSelection.h>

#include <functional>
#include <memory>
#include <string>

struct AVPacket;
struct AVStream;

namespace Dravik::Host {

// What feeding a decoder gave.
enum class DecodeOutcome {
    NeedMore, // no frame yet: give it the next packet
    Frame,    // a frame came out
    Failed,   // the decoder refused the packet or failed on it
    Ended,    // drained at the end of the file without a frame
};

struct DecodeResult {
    DecodeOutcome outcome = DecodeOutcome::NeedMore;
    std::string reason; // for Failed and Ended: the framework's error text or what happened
};

// One decoder opened for one stream, fed that stream's packets until a frame comes out.
class OpenedDecoder {
public:
    OpenedDecoder() = default;
    OpenedDecoder(const OpenedDecoder&) = delete;
    OpenedDecoder& operator=(const OpenedDecoder&) = delete;
    virtual ~OpenedDecoder() = default;

    // Decodes one packet of the stream; nullptr drains the decoder at the end of the file.
    virtual DecodeResult Decode(const AVPacket* packet) = 0;
};

// Opens one candidate decoder for a stream. Returns nullptr and sets reason
// when it cannot. Hosts and tests may stand in their own, e.g. to wrap or
// replace the framework's decoders.
using DecoderOpener = std::function<std::unique_ptr<OpenedDecoder>(const Candidate& candidate, const AVStream& stream,
                                                                   std::string& reason)>;

// The framework's own way: the decoder of that name, given the stream's
// parameters and opened, an experimental one with experimental coders allowed.
std::unique_ptr<OpenedDecoder> OpenFFmpegDecoder(const Candidate& candidate, const AVStream& stream,
                                                 std::string& reason);

} // namespace Dravik::Host
