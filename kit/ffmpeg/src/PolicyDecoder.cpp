#include <Dravik/Host/PolicyDecoder.h>

#include "CandidateWalk.h"
#include "DecoderErrors.h"
#include "KeptPackets.h"
#include "ReorderDepthGuess.h"
#include <Dravik/Host/FFmpegErrorText.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/StreamPropertiesOf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <new>
#include <utility>

namespace Dravik::Host {

namespace {

struct ParametersDeleter {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};

// The walk over the decoders of the stream's codec; none for a codec FFmpeg does not describe.
CandidateWalk WalkFor(const AVCodecParameters& parameters, Proc::IPolicyEx& policy, const FFmpegRegistry& registry)
{
    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id))
        return CandidateWalk("decoder", policy, registry, descriptor->name, CoderDirection::Decoder,
                             StreamPropertiesOf(parameters));
    return CandidateWalk("decoder");
}

std::int64_t TimestampOf(const AVFrame& frame)
{
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

// What a step of the decoder in use came to.
struct Step {
    int error = 0;      // 0 when the step went through
    std::string reason; // for an error: what failed, in FFmpeg's words
};

} // namespace

class PolicyDecoder::Work {
public:
    Work(const AVCodecParameters& parameters, AVRational timeBase, Proc::IPolicyEx& policy,
         const FFmpegRegistry& registry, PolicyDecoderSettings settings, DecoderOpener openDecoder)
        : parameters_(avcodec_parameters_alloc()), settings_(std::move(settings)), open_(std::move(openDecoder)),
          walk_(WalkFor(parameters, policy, registry)), kept_(settings_.keptBytes)
    {
        if (!parameters_ || avcodec_parameters_copy(parameters_.get(), &parameters) < 0)
            throw std::bad_alloc();
        guess_ = ReorderDepthGuess::For(*parameters_);
        setup_.timeBase = timeBase;
        setup_.threads = settings_.threads;
        setup_.createDevice = settings_.createDevice;
        setup_.deviceName = settings_.deviceName;
    }

    int SendPacket(const AVPacket* packet)
    {
        if (failed_)
            return error_;
        if (draining_)
            return AVERROR_EOF;
        if (!ready_.empty() && !guess_)
            return AVERROR(EAGAIN);
        if (packet == nullptr) {
            draining_ = true;
            CountLostWhileWaiting(); // the keyframe a switch waited for never came
            if (!decoder_)
                return 0; // nothing was sent: nothing to drain
            if (guess_)
                if (const int settled = SettleReorderDepth(); settled < 0)
                    return settled;
            return Recover(SendToDecoder(nullptr));
        }
        if (!decoder_ && !started_) {
            started_ = true;
            if (!OpenNext())
                return Fail(AVERROR_DECODER_NOT_FOUND);
        }
        ++packetNumber_;
        lastPts_ = packet->pts;
        if (!kept_.Keep(*packet, framesOut_))
            return Fail(AVERROR(ENOMEM), "cannot keep a packet: " + FFmpegErrorText(AVERROR(ENOMEM)));
        if (waitForKeyframe_) {
            if ((packet->flags & AV_PKT_FLAG_KEY) == 0) {
                ++lostWhileWaiting_;
                return 0;
            }
            waitForKeyframe_ = false;
            CountLostWhileWaiting();
        }
        if (guess_)
            return Guess(*packet);
        return Recover(SendToDecoder(packet));
    }

    int ReceiveFrame(AVFrame* frame)
    {
        for (;;) {
            if (guess_ && !failed_)
                return AVERROR(EAGAIN);
            if (!ready_.empty()) {
                av_frame_move_ref(frame, ready_.front().get());
                ready_.pop_front();
                return 0;
            }
            if (failed_)
                return error_;
            if (!decoder_ || ended_)
                return draining_ ? AVERROR_EOF : AVERROR(EAGAIN);
            bool got = false;
            const Step step = Pull(frame, got);
            if (step.error != 0) {
                if (const int recovered = Recover(step); recovered < 0)
                    return recovered;
                continue;
            }
            if (got)
                return 0;
            if (!ended_)
                return AVERROR(EAGAIN);
            if (delivered_ || framesOut_ > 0)
                return AVERROR_EOF;
            ended_ = false;
            if (const int recovered = Recover({AVERROR_EOF, "no frame before the end of the stream"}); recovered < 0)
                return recovered;
        }
    }

    const std::string& CodecId() const { return walk_.CodecId(); }
    const std::string& PolicyCodecId() const { return walk_.PolicyCodecId(); }
    const CoderSelection& Selection() const { return walk_.Selection(); }
    const std::string& Current() const { return walk_.Current(); }
    bool Delivered() const { return delivered_; }
    const std::vector<PassedOverCoder>& PassedOver() const { return walk_.PassedOver(); }
    const std::vector<DecoderSwitch>& Switches() const { return switches_; }
    long long FramesOut() const { return framesOut_; }
    long long DamagedPackets() const { return damaged_; }
    const std::string& Failure() const { return failure_; }
    std::size_t KeptBytes() const { return kept_.Bytes(); }

private:
    // While the reorder depth is guessed, the decoder's frames wait in the ready queue.
    int Guess(const AVPacket& packet)
    {
        guess_->See(packet);
        Step step = SendToDecoder(&packet);
        if (step.error == 0)
            step = PullReady();
        if (step.error != 0) { // a switch starts the next decoder afresh: what it needs is its own to find
            guess_.reset();
            return Recover(step);
        }
        if (guess_->Enough(framesOut_, decoder_->ReorderDepth()) || !kept_.Replayable())
            return SettleReorderDepth();
        return 0;
    }

    // The guess is in: a decoder that learnt the depth only after its first frame, and so gave too few or
    // out of order, is opened again knowing it and fed the kept packets from the start, as the ffmpeg
    // program's decoder is opened after its probe.
    int SettleReorderDepth()
    {
        const int depth = guess_->Depth(decoder_->ReorderDepth());
        const bool again = depth > depthAtFirstFrame_ && kept_.Replayable() && kept_.FramesBeforeFirst() == 0;
        guess_.reset();
        if (again) {
            parameters_->video_delay = depth;
            std::string reason;
            std::vector<std::string> log;
            if (auto opened = open_(walk_.InUse(), *parameters_, setup_, reason, log)) {
                decoder_ = std::move(opened);
                ready_.clear();
                framesOut_ = 0;
                lastDelivered_ = AV_NOPTS_VALUE;
                lastDeliveredEnd_ = AV_NOPTS_VALUE;
                delivered_ = false;
                drained_ = false;
                ended_ = false;
                Step step;
                replaying_ = true;
                for (std::size_t at = 0; step.error == 0 && at < kept_.Count(); ++at)
                    if (step = SendToDecoder(&kept_.At(at)); step.error == 0)
                        step = PullReady();
                replaying_ = false;
                if (step.error != 0)
                    return Recover(step);
            }
        }
        kept_.Delivered(lastDelivered_);
        return 0;
    }

    // Opens the next candidate that opens; every one that does not is passed
    // over. Returns false when none is left.
    bool OpenNext()
    {
        decoder_ =
            walk_.OpenNext([this](const Candidate& candidate, std::string& reason, std::vector<std::string>& log) {
                return open_(candidate, *parameters_, setup_, reason, log);
            });
        if (!decoder_)
            return false;
        delivered_ = false;
        ended_ = false;
        drained_ = false;
        refusedInARow_ = 0;
        return true;
    }

    // The packets skipped while waiting for a keyframe are frames the last switch lost.
    void CountLostWhileWaiting()
    {
        if (!switches_.empty())
            switches_.back().framesLost += lostWhileWaiting_;
        lostWhileWaiting_ = 0;
    }

    // A failed step of the decoder in use: hands over to the next candidate and
    // feeds it again, or, pinned or out of candidates, ends the stream in error.
    int Recover(Step step)
    {
        while (step.error != 0) {
            const std::string from = walk_.Current();
            std::vector<std::string> log = CandidateWalk::Leave(decoder_);
            walk_.PassOver(from, step.reason, log);
            DecoderSwitch handOver{from, {}, packetNumber_, lastPts_, step.reason, std::move(log), 0};
            if (!walk_.CanGiveWay() || !OpenNext()) {
                switches_.push_back(std::move(handOver));
                return Fail(step.error, walk_.Pinned()
                                            ? "the pinned decoder " + from + " failed: " + step.reason
                                            : "every candidate decoder failed; the last, " + from + ": " + step.reason);
            }
            handOver.to = walk_.Current();
            handOver.framesLost = Resume(step);
            switches_.push_back(std::move(handOver));
        }
        return 0;
    }

    // Feeds the new decoder again from the first kept packet; frames already
    // delivered are skipped as they come out. Returns the frames lost, and
    // leaves in step the new decoder's own failure, if it had one.
    long long Resume(Step& step)
    {
        skipThrough_ = lastDelivered_;
        skipBefore_ = lastDeliveredEnd_;
        skipCount_ = framesOut_ - kept_.FramesBeforeFirst();
        const long long lost = kept_.UnkeptAfter(lastDelivered_);
        waitForKeyframe_ = !kept_.Replayable();
        step = {};
        replaying_ = true; // the kept packets stay as they are until all have been sent
        // Taking the frames after each packet, as a caller does: some decoders drop a packet still queued when
        // the end of the stream is sent.
        for (std::size_t at = 0; step.error == 0 && at < kept_.Count(); ++at)
            if (step = SendToDecoder(&kept_.At(at)); step.error == 0)
                step = PullReady();
        replaying_ = false;
        kept_.Delivered(lastDelivered_);
        if (step.error == 0 && draining_)
            step = SendToDecoder(nullptr);
        return lost;
    }

    // Sends one packet to the decoder in use; frames it holds back meanwhile
    // go to the ready queue. A refused packet counts towards the run that fails
    // the decoder; a hard error fails it at once.
    Step SendToDecoder(const AVPacket* packet)
    {
        for (int attempt = 0;; ++attempt) {
            const int sent = decoder_->SendPacket(packet);
            if (packet == nullptr && (sent == 0 || sent == AVERROR_EOF))
                drained_ = true;
            if (sent == 0 || (packet == nullptr && sent == AVERROR_EOF))
                return {};
            if (sent == AVERROR(EAGAIN) && attempt < 2) {
                if (Step pulled = PullReady(); pulled.error != 0)
                    return pulled;
                continue;
            }
            if (sent == AVERROR(EAGAIN))
                return {AVERROR_BUG, "takes no packet and gives no frame"};
            if (Step refused = Refused(sent, "failed on a packet: "); refused.error != 0)
                return refused;
            return {};
        }
    }

    Step PullReady()
    {
        for (;;) {
            Frame frame(av_frame_alloc());
            if (!frame)
                return {AVERROR(ENOMEM), "cannot allocate a frame: " + FFmpegErrorText(AVERROR(ENOMEM))};
            bool got = false;
            if (Step step = Pull(frame.get(), got); step.error != 0)
                return step;
            if (!got)
                return {};
            ready_.push_back(std::move(frame));
        }
    }

    // Takes the decoder's next frame that has not been delivered yet; got says whether there was one.
    Step Pull(AVFrame* frame, bool& got)
    {
        for (;;) {
            const int received = decoder_->ReceiveFrame(frame);
            if (received == AVERROR(EAGAIN) && !drained_)
                return {};
            // A drained decoder that still asks for input has nothing more to give.
            if (received == AVERROR_EOF || received == AVERROR(EAGAIN)) {
                ended_ = true;
                return {};
            }
            if (received < 0) {
                if (Step refused = Refused(received, "failed to decode: "); refused.error != 0)
                    return refused;
                continue;
            }
            if (AlreadyDelivered(*frame)) {
                av_frame_unref(frame);
                continue;
            }
            got = true;
            if (framesOut_ == 0)
                depthAtFirstFrame_ = decoder_->ReorderDepth();
            delivered_ = true;
            refusedInARow_ = 0;
            ++framesOut_;
            lastDelivered_ = TimestampOf(*frame);
            lastDeliveredEnd_ = EndOf(*frame, lastDelivered_);
            if (!replaying_ && !guess_) // while guessing, every packet is kept for the decoder opened after
                kept_.Delivered(lastDelivered_);
            return {};
        }
    }

    // A damaged packet that the decoder conceals is no failure, up to a run of them.
    Step Refused(int error, const char* step)
    {
        if (!IsHardDecoderError(error) && ++refusedInARow_ < settings_.refusedInARow) {
            ++damaged_;
            return {};
        }
        std::string reason = step + FFmpegErrorText(error);
        if (!IsHardDecoderError(error))
            reason += " (" + std::to_string(refusedInARow_) + " packets refused in a row)";
        return {error, std::move(reason)};
    }

    // Where a frame of sound ends, in the stream's time base; AV_NOPTS_VALUE when unknown or a picture.
    std::int64_t EndOf(const AVFrame& frame, std::int64_t timestamp) const
    {
        if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || timestamp == AV_NOPTS_VALUE || setup_.timeBase.num <= 0)
            return AV_NOPTS_VALUE;
        return timestamp + av_rescale_q(frame.nb_samples, AVRational{1, frame.sample_rate}, setup_.timeBase);
    }

    bool AlreadyDelivered(const AVFrame& frame)
    {
        if (skipThrough_ == AV_NOPTS_VALUE && skipCount_ <= 0)
            return false;
        const std::int64_t timestamp = TimestampOf(frame);
        bool skip = false;
        // A sound decoder that starts anew trims its first frame, which then starts inside one already delivered.
        if (timestamp != AV_NOPTS_VALUE && skipThrough_ != AV_NOPTS_VALUE)
            skip = timestamp <= skipThrough_ || (skipBefore_ != AV_NOPTS_VALUE && timestamp < skipBefore_);
        else
            skip = skipCount_ > 0;
        --skipCount_;
        if (!skip) {
            skipThrough_ = AV_NOPTS_VALUE;
            skipBefore_ = AV_NOPTS_VALUE;
            skipCount_ = 0;
        }
        return skip;
    }

    int Fail(int error, std::string failure = {})
    {
        failed_ = true;
        guess_.reset();
        error_ = error < 0 ? error : AVERROR_UNKNOWN;
        failure_ = std::move(failure);
        if (failure_.empty())
            failure_ = walk_.NoCoderText();
        decoder_.reset();
        ready_.clear();
        return error_;
    }

    std::unique_ptr<AVCodecParameters, ParametersDeleter> parameters_;
    PolicyDecoderSettings settings_;
    DecoderOpener open_;
    DecoderSetup setup_;
    CandidateWalk walk_;

    std::unique_ptr<OpenedDecoder> decoder_;
    bool started_ = false;
    bool delivered_ = false; // the decoder in use has given a frame
    bool drained_ = false;   // the decoder in use has been sent the end of the stream
    bool ended_ = false;     // the decoder in use is drained
    bool draining_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::string failure_;

    KeptPackets kept_;
    std::deque<Frame> ready_; // frames taken from the decoder while it was being fed
    long long packetNumber_ = 0;
    std::int64_t lastPts_ = AV_NOPTS_VALUE;
    std::int64_t lastDelivered_ = AV_NOPTS_VALUE;
    long long framesOut_ = 0;
    long long damaged_ = 0;
    int refusedInARow_ = 0;
    std::int64_t lastDeliveredEnd_ = AV_NOPTS_VALUE;
    std::int64_t skipThrough_ = AV_NOPTS_VALUE; // after a switch: frames up to here were delivered
    std::int64_t skipBefore_ = AV_NOPTS_VALUE;  // and sound up to here
    long long skipCount_ = 0;                   // the same, counted, for frames without timestamps
    bool waitForKeyframe_ = false;
    bool replaying_ = false;
    std::unique_ptr<ReorderDepthGuess> guess_; // while the stream's reorder depth is being found
    int depthAtFirstFrame_ = 0;
    long long lostWhileWaiting_ = 0;

    std::vector<DecoderSwitch> switches_;
};

PolicyDecoder::PolicyDecoder(const AVCodecParameters& parameters, AVRational timeBase, Proc::IPolicyEx& decoderPolicy,
                             const FFmpegRegistry& registry, PolicyDecoderSettings settings, DecoderOpener openDecoder)
    : work_(std::make_unique<Work>(parameters, timeBase, decoderPolicy, registry, std::move(settings),
                                   std::move(openDecoder)))
{
}

PolicyDecoder::~PolicyDecoder() = default;

int PolicyDecoder::SendPacket(const AVPacket* packet) { return work_->SendPacket(packet); }
int PolicyDecoder::ReceiveFrame(AVFrame* frame) { return work_->ReceiveFrame(frame); }
const std::string& PolicyDecoder::CodecId() const { return work_->CodecId(); }
const std::string& PolicyDecoder::PolicyCodecId() const { return work_->PolicyCodecId(); }
const CoderSelection& PolicyDecoder::Selection() const { return work_->Selection(); }
const std::string& PolicyDecoder::Current() const { return work_->Current(); }
bool PolicyDecoder::Delivered() const { return work_->Delivered(); }
const std::vector<PassedOverCoder>& PolicyDecoder::PassedOver() const { return work_->PassedOver(); }
const std::vector<DecoderSwitch>& PolicyDecoder::Switches() const { return work_->Switches(); }
long long PolicyDecoder::FramesOut() const { return work_->FramesOut(); }
long long PolicyDecoder::DamagedPackets() const { return work_->DamagedPackets(); }
const std::string& PolicyDecoder::Failure() const { return work_->Failure(); }
std::size_t PolicyDecoder::KeptBytes() const { return work_->KeptBytes(); }

} // namespace Dravik::Host
