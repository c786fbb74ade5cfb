/*
 * Holds packets in arrival order under consecutive numbers, while segments_ records the number at
 * which each keyframe run starts. Keep appends at the back and Delivered drops whole segments from
 * the front as frames are shown. When the byte bound is passed, the queue is emptied and only
 * timestamps go to unkept_, until a keyframe starts it again.
 */
#include "KeptPackets.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <algorithm>

namespace Dravik::Host {

KeptPackets::~KeptPackets() { LetGoAll(); }

bool KeptPackets::Keep(const AVPacket& packet, long long framesOut)
{
    const bool keyframe = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    // keeping_ starts out true, so a stream's first packet is kept even if it is no keyframe.
    if (!keeping_ && !keyframe) {
        unkept_.push_back(packet.pts);
        return true;
    }
    keeping_ = true;
    AVPacket* kept = av_packet_clone(&packet);
    if (kept == nullptr)
        return false;
    // Taken before the push, this is the number the packet is about to get: with firstNumber_ at
    // 10 and 3 packets held, 13.
    if (keyframe || segments_.empty())
        segments_.push_back({firstNumber_ + packets_.size(), packet.pts, framesOut});
    packets_.push_back(kept);
    bytes_ += static_cast<std::size_t>(packet.size);
    if (bytes_ > bound_) {
        // The packet just added goes too. The timestamps are copied first because LetGoAll frees
        // the packets.
        for (const AVPacket* let : packets_)
            unkept_.push_back(let->pts);
        LetGoAll();
        keeping_ = false;
    }
    return true;
}

void KeptPackets::Delivered(std::int64_t timestamp)
{
    // A segment is no longer needed once the next one's keyframe has been shown; without timestamps, keep two.
    while (segments_.size() >= 2) {
        // With keyframes at 0, 50 and 100, delivering 49 drops nothing, 50 drops the first segment
        // and 120 drops the first two.
        const std::int64_t next = segments_[1].keyframePts;
        const bool shown = next != AV_NOPTS_VALUE && timestamp != AV_NOPTS_VALUE && next <= timestamp;
        if (!shown && !(next == AV_NOPTS_VALUE && segments_.size() > 2))
            break;
        LetGoBefore(segments_[1].first);
        segments_.pop_front();
    }
    if (!unkept_.empty() && timestamp != AV_NOPTS_VALUE)
        unkept_.erase(std::remove_if(unkept_.begin(), unkept_.end(),
                                     [&](std::int64_t pts) { return pts != AV_NOPTS_VALUE && pts <= timestamp; }),
                      unkept_.end());
}

// Packets without a timestamp are counted, since nothing can show that their frames were
// delivered.
long long KeptPackets::UnkeptAfter(std::int64_t timestamp) const
{
    return std::count_if(unkept_.begin(), unkept_.end(), [&](std::int64_t pts) {
        return timestamp == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || pts > timestamp;
    });
}

// Leaves segments_ to the caller. Numbers are not reused after a drop, so the starts stored in
// later segments stay valid.
void KeptPackets::LetGoBefore(std::uint64_t number)
{
    while (firstNumber_ < number && !packets_.empty()) {
        bytes_ -= static_cast<std::size_t>(packets_.front()->size);
        av_packet_free(&packets_.front());
        packets_.pop_front();
        ++firstNumber_;
    }
}

void KeptPackets::LetGoAll()
{
    LetGoBefore(firstNumber_ + packets_.size());
    segments_.clear();
}

} // namespace Dravik::Host
