#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct AVPacket;

namespace Dravik::Host {

// The packets a stream's next decoder would need to take over: those since
// the last keyframe whose frames may not all have been delivered yet, within
// a bound in bytes. Past the bound they are let go until the next keyframe,
// and only their timestamps are kept, to count the frames a switch then loses.
class KeptPackets {
public:
    explicit KeptPackets(std::size_t boundBytes) : bound_(boundBytes) {}
    KeptPackets(const KeptPackets&) = delete;
    KeptPackets& operator=(const KeptPackets&) = delete;
    ~KeptPackets();

    // Keeps a reference to packet; false when it cannot be allocated.
    // framesOut is the count of frames delivered so far.
    bool Keep(const AVPacket& packet, long long framesOut);

    // A frame of that timestamp was delivered: packets no decoder would need any more are let go.
    void Delivered(std::int64_t timestamp);

    // Whether the kept packets start at a keyframe (or at the stream's first packet): a decoder can start there.
    bool Replayable() const { return !packets_.empty(); }
    std::size_t Count() const { return packets_.size(); }
    const AVPacket& At(std::size_t at) const { return *packets_[at]; }
    // The count of frames delivered when the first kept packet came.
    long long FramesBeforeFirst() const { return segments_.empty() ? 0 : segments_.front().framesBefore; }
    // Packets let go past the bound whose timestamp is after that one.
    long long UnkeptAfter(std::int64_t timestamp) const;
    std::size_t Bytes() const { return bytes_; }

private:
    // The packets from one keyframe to the next.
    struct Segment {
        std::uint64_t first;      // the number of its keyframe among all packets kept
        std::int64_t keyframePts; // AV_NOPTS_VALUE when it has none
        long long framesBefore;
    };

    void LetGoBefore(std::uint64_t number);
    void LetGoAll();

    std::size_t bound_;
    std::deque<AVPacket*> packets_;
    std::deque<Segment> segments_;
    std::uint64_t firstNumber_ = 0; // the number of packets_.front()
    std::size_t bytes_ = 0;
    bool keeping_ = true;              // false from running over the bound to the next keyframe
    std::vector<std::int64_t> unkept_; // timestamps of packets let go past the bound
};

} // namespace Dravik::Host
