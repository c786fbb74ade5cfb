#pragma once

#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/PolicyDecoder.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace Dravik::Host {

// The compressed packets of one transcoded stream since its start, kept while
// an encoder fed by it may still give way before its first packet: its frames
// are then made again by decoding them anew, instead of being kept decoded
// (a picture is some hundred times its packet). Past a bound in bytes they
// are all let go, and the stream can no longer be replayed.
class SourcePackets {
public:
    explicit SourcePackets(std::size_t boundBytes) : bound_(boundBytes) {}

    // Keeps a reference to packet, until Release or the bound.
    void Keep(const AVPacket& packet);
    // The encoder has given its first packet: nothing kept is needed any more.
    void Release();
    std::size_t Bytes() const { return bytes_; }

    // Decodes the kept packets, to their end, with the decoder that make
    // gives, and sends its first frames frames through send, in order:
    // 0, the error send returned, the decoder's, or AVERROR(ENOBUFS) when
    // packets were let go past the bound (or after Release).
    int Replay(const std::function<std::unique_ptr<PolicyDecoder>()>& make, long long frames,
               const std::function<int(const AVFrame*)>& send) const;

private:
    std::size_t bound_;
    std::deque<Packet> packets_;
    std::size_t bytes_ = 0;
    bool whole_ = true; // every packet since the stream's start is kept
};

} // namespace Dravik::Host
