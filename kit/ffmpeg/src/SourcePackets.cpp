/*
 * Holds a stream's compressed packets up to a byte bound and decodes them anew on request. Once
 * Release has run, called by the owner or by Keep at the bound, Keep does nothing and Replay
 * refuses. Replay leaves the queue untouched.
 */
#include "SourcePackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <new>

namespace Dravik::Host {

void SourcePackets::Keep(const AVPacket& packet)
{
    if (!whole_)
        return;
    const auto size = static_cast<std::size_t>(packet.size);
    // With a bound of 100 and 90 bytes held, a packet of 10 still fits; one of 11 empties the
    // queue, since a stream with a gap could not be decoded from its start.
    if (bytes_ + size > bound_) {
        Release();
        return;
    }
    Packet kept = NewPacket();
    if (av_packet_ref(kept.get(), &packet) < 0)
        throw std::bad_alloc();
    packets_.push_back(std::move(kept));
    bytes_ += size;
}

void SourcePackets::Release()
{
    packets_.clear();
    bytes_ = 0;
    whole_ = false;
}

int SourcePackets::Replay(const std::function<std::unique_ptr<PolicyDecoder>()>& make, long long frames,
                          const std::function<int(const AVFrame*)>& send) const
{
    if (!whole_)
        return AVERROR(ENOBUFS);
    if (frames <= 0)
        return 0;
    const std::unique_ptr<PolicyDecoder> decoder = make();
    const Frame frame = NewFrame();
    long long sent = 0;
    // Sends what the decoder has; false once enough are sent or on an error, in error.
    int error = 0;
    // True means the decoder wants more input; false ends the replay, with error still 0 when the
    // last wanted frame was sent.
    const auto take = [&]() {
        for (;;) {
            const int received = decoder->ReceiveFrame(frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                error = received;
                return false;
            }
            // As the transcode gave it to the encoder the first time.
            if (frame->pts == AV_NOPTS_VALUE)
                frame->pts = frame->best_effort_timestamp;
            error = sent < frames ? send(frame.get()) : 0;
            av_frame_unref(frame.get());
            if (error != 0 || ++sent >= frames)
                return false;
        }
    };
    // One step past the last packet sends nullptr, which drains the frames the decoder still holds
    // back.
    for (std::size_t at = 0; at <= packets_.size(); ++at) {
        const AVPacket* packet = at < packets_.size() ? packets_[at].get() : nullptr;
        int given = decoder->SendPacket(packet);
        // EAGAIN means the packet was not taken, so frames are received first and the same packet
        // is offered again.
        while (given == AVERROR(EAGAIN)) {
            if (!take())
                return error;
            given = decoder->SendPacket(packet);
        }
        if (given < 0 && given != AVERROR_EOF)
            return given;
        if (!take())
            return error;
    }
    return 0;
}

} // namespace Dravik::Host
