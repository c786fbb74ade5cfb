#include <Dravik/Host/PolicyEncoder.h>

#include "CandidateWalk.h"
#include "FrameConverter.h"
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/FFmpegErrorText.h>
#include <Dravik/Host/FFmpegHandles.h>
#include <Dravik/Host/StreamPropertiesOf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include <deque>
#include <string_view>
#include <utility>

namespace Dravik::Host {

namespace {

// The bytes a frame holds, counted once per buffer.
std::size_t BytesOf(const AVFrame& frame)
{
    // Sizes are those of the whole buffers, so planes sharing one buffer count once: buffers of
    // 1000 and 500 bytes give 1500, however many planes point into them.
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : frame.buf)
        if (buffer != nullptr)
            bytes += buffer->size;
    // Sound with more planes than buf has room for puts the remaining buffers here.
    for (int at = 0; at < frame.nb_extended_buf; ++at)
        bytes += frame.extended_buf[at]->size;
    return bytes;
}

// What the pictures of a frame are; on a device, what they are there.
StreamProperties PropertiesOfFrame(const AVFrame& frame)
{
    if (frame.hw_frames_ctx != nullptr)
        return StreamPropertiesOfPixelFormat(
            reinterpret_cast<const AVHWFramesContext*>(frame.hw_frames_ctx->data)->sw_format);
    return frame.width > 0 ? StreamPropertiesOfPixelFormat(frame.format) : StreamProperties{};
}

// The policy of codecId and of each of its variants, read once: the variant is chosen at the first frame, and
// the policy object need not outlive the constructor. nullptr when the codec has no variants.
boost::intrusive_ptr<CodecPolicy> VariantPolicies(Proc::IPolicyEx& policy, const FFmpegRegistry& registry,
                                                  const std::string& codecId)
{
    if (!registry.HasVariants(codecId))
        return nullptr;
    boost::intrusive_ptr<CodecPolicy> copy = CodecPolicy::Create();
    std::vector<std::string> ids{codecId};
    for (const std::string_view suffix : VariantSuffixes())
        ids.push_back(codecId + std::string(suffix));
    for (const std::string& id : ids) {
        CodecPolicyEntry entry = ReadPolicyEntry(policy, id);
        if (!entry.order.empty())
            copy->SetOrder(id, entry.order);
        for (const std::string& name : entry.disabled)
            copy->SetDisabled(id, name, true);
        if (!entry.exclusive.empty())
            copy->SetExclusive(id, entry.exclusive, true);
    }
    return copy;
}

// What a step of the encoder in use came to.
struct Step {
    int error = 0;      // 0 when the step went through
    std::string reason; // for an error: what failed, in FFmpeg's words
};

} // namespace

class PolicyEncoder::Work {
public:
    Work(const std::string& codecId, AVRational timeBase, Proc::IPolicyEx& policy, const FFmpegRegistry& registry,
         PolicyEncoderSettings settings, EncoderOpener openEncoder)
        : walk_("encoder", policy, registry, codecId, CoderDirection::Encoder), registry_(registry),
          variants_(VariantPolicies(policy, registry, codecId)), settings_(std::move(settings)),
          open_(std::move(openEncoder))
    {
        setup_.timeBase = timeBase;
        setup_.frameRate = settings_.frameRate;
        setup_.threads = settings_.threads;
        setup_.globalHeader = settings_.globalHeader;
        setup_.options = settings_.options;
        setup_.createDevice = settings_.createDevice;
        setup_.deviceName = settings_.deviceName;
    }

    int SendFrame(const AVFrame* frame)
    {
        if (failed_)
            return error_;
        if (draining_)
            return AVERROR_EOF;
        if (!ready_.empty())
            return AVERROR(EAGAIN);
        if (frame == nullptr) {
            draining_ = true;
            if (!encoder_)
                return 0; // no frame was sent: nothing to drain
            return Recover(Drain());
        }
        if (!started_) {
            started_ = true;
            setup_.source = FrameFormatOf(*frame);
            ChooseVariant(*frame);
            if (!OpenNext())
                return Fail(AVERROR_ENCODER_NOT_FOUND, NoneOpened());
        }
        ++framesIn_;
        if (packetsOut_ == 0 && replayable_ && !settings_.replay) {
            keptBytes_ += BytesOf(*frame);
            if (keptBytes_ > settings_.keptBytes) {
                replayable_ = false;
                kept_.clear();
            } else {
                Frame kept(av_frame_clone(frame));
                if (!kept)
                    return Fail(AVERROR(ENOMEM), "cannot keep a frame: " + FFmpegErrorText(AVERROR(ENOMEM)));
                kept_.push_back(std::move(kept));
            }
        }
        return Recover(Encode(*frame));
    }

    int ReceivePacket(AVPacket* packet)
    {
        for (;;) {
            // Queued packets are older than anything the encoder would give now, so they go first
            // to keep the order.
            if (!ready_.empty()) {
                av_packet_move_ref(packet, ready_.front().get());
                ready_.pop_front();
                Delivered();
                return 0;
            }
            if (failed_)
                return error_;
            // Without an encoder, or with a drained one, the answer depends on whether the caller
            // has ended the stream: more input is wanted, or nothing follows.
            if (!encoder_ || ended_)
                return draining_ ? AVERROR_EOF : AVERROR(EAGAIN);
            const int received = encoder_->ReceivePacket(packet);
            if (received == 0) {
                Delivered();
                return 0;
            }
            if (received == AVERROR(EAGAIN))
                return received;
            if (received == AVERROR_EOF) {
                ended_ = true;
                return received;
            }
            // After a successful switch the loop starts over, because the replay may have filled
            // the ready queue.
            if (const int recovered = Recover({received, "failed to encode: " + FFmpegErrorText(received)});
                recovered < 0)
                return recovered;
        }
    }

    // False before the first frame and after a failure. Until the first packet is delivered a
    // switch can still replace the encoder, and with it the parameters, time base and input
    // reported here.
    bool Opened() const { return encoder_ != nullptr && !failed_; }

    int CopyParameters(AVCodecParameters* parameters) const
    {
        return Opened() ? encoder_->CopyParameters(parameters) : AVERROR(EAGAIN);
    }

    AVRational TimeBase() const { return Opened() ? encoder_->TimeBase() : AVRational{0, 1}; }
    const std::string& CodecId() const { return walk_.CodecId(); }
    const std::string& PolicyCodecId() const { return walk_.PolicyCodecId(); }
    const CoderSelection& Selection() const { return walk_.Selection(); }
    const std::string& Current() const { return walk_.LastTried(); }
    const EncoderInput& Input() const { return input_; }
    bool Converts() const { return started_ && NeedsConversion(setup_.source, input_.format); }
    const std::vector<PassedOverCoder>& PassedOver() const { return walk_.PassedOver(); }
    std::vector<std::string> UnusedOptions() const { return unused_; }
    long long FramesIn() const { return framesIn_; }
    long long PacketsOut() const { return packetsOut_; }
    const std::string& Failure() const { return failure_; }
    const std::vector<std::string>& FailureLog() const { return walk_.FailureLog(); }

private:
    // The first frame says which variant's policy applies, once: the candidates it gives serve every fallback.
    void ChooseVariant(const AVFrame& first)
    {
        if (!variants_)
            return;
        std::string codecId = walk_.CodecId();
        walk_ = CandidateWalk("encoder", *variants_, registry_, std::move(codecId), CoderDirection::Encoder,
                              PropertiesOfFrame(first));
        variants_.reset();
    }

    // Opens the next candidate that opens for the source's frames; every one
    // that does not is passed over. Returns false when none is left.
    bool OpenNext()
    {
        encoder_ =
            walk_.OpenNext([this](const Candidate& candidate, std::string& reason, std::vector<std::string>& log) {
                return open_(candidate, setup_, reason, log);
            });
        if (!encoder_)
            return false;
        input_ = encoder_->Input();
        unused_ = encoder_->UnusedOptions();
        converter_ = std::make_unique<FrameConverter>(input_, setup_.timeBase, encoder_->TimeBase());
        ended_ = false;
        return true;
    }

    // Why no candidate opened, in the words of the last one tried; empty when none was.
    std::string NoneOpened() const
    {
        if (walk_.PassedOver().empty())
            return {};
        const PassedOverCoder& last = walk_.PassedOver().back();
        return (walk_.Pinned() ? "the pinned encoder " + last.name + " did not open: "
                               : "no candidate encoder opened; the last, " + last.name + ": ") +
               last.reason;
    }

    // A failed step of the encoder in use: before its first packet, the next
    // candidate takes over and is sent the frames so far; pinned, out of
    // candidates or past the first packet, the stream ends in error.
    int Recover(Step step)
    {
        while (step.error != 0) {
            const std::string from = walk_.LastTried();
            std::vector<std::string> log = CandidateWalk::Leave(encoder_);
            converter_.reset();
            ready_.clear();
            // Not passed over when nothing takes its place: its lines go with the failure.
            if (packetsOut_ > 0 || !replayable_ || !walk_.CanGiveWay())
                walk_.KeepFailureLog(std::move(log));
            else
                walk_.PassOver(from, step.reason, std::move(log));
            if (packetsOut_ > 0)
                return Fail(step.error, "the encoder " + from + " failed after its first packet: " + step.reason);
            if (walk_.Pinned())
                return Fail(step.error, "the pinned encoder " + from + " failed: " + step.reason);
            if (!replayable_)
                return Fail(step.error, "the encoder " + from +
                                            " failed before its first packet, after more frames "
                                            "than are kept for a switch: " +
                                            step.reason);
            const bool othersLeft = walk_.CandidatesLeft();
            if (!OpenNext())
                return Fail(step.error,
                            "the encoder " + from + " failed: " + step.reason +
                                (othersLeft ? "; no candidate after it opened" : "; no candidate was left"));
            step = settings_.replay ? Replay(from, step.reason) : SendKept();
            if (failed_)
                return error_;
            if (step.error == 0 && draining_)
                step = Drain();
        }
        return 0;
    }

    Step SendKept()
    {
        Step step;
        for (std::size_t at = 0; step.error == 0 && at < kept_.size(); ++at)
            step = Encode(*kept_[at]);
        return step;
    }

    // The caller's frames again, for the encoder that took the place of from: a failure of that encoder is
    // a step to recover from, but a replay that fails or gives other than every frame sent ends the stream.
    Step Replay(const std::string& from, const std::string& why)
    {
        Step step;
        long long given = 0;
        const int replayed = settings_.replay([this, &step, &given](const AVFrame* frame) {
            if (step.error != 0)
                return step.error;
            if (frame == nullptr || ++given > framesIn_)
                return AVERROR(EINVAL); // never sent to the encoder: a frame too many would end up in the stream
            step = Encode(*frame);
            return step.error;
        });
        if (step.error != 0)
            return step;
        if (replayed >= 0 && given == framesIn_)
            return {};
        walk_.KeepFailureLog(encoder_->TakeLog());
        const std::string failed = "the encoder " + from + " failed before its first packet: " + why + "; ";
        if (replayed < 0 && given <= framesIn_)
            Fail(replayed, failed + "the frames sent so far could not be sent again to " + walk_.LastTried() + ": " +
                               FFmpegErrorText(replayed));
        else
            Fail(AVERROR(EIO), failed + "the " + std::to_string(framesIn_) + " frames sent so far were to be sent " +
                                   "again to " + walk_.LastTried() + ", and " + std::to_string(given) + " came");
        return {};
    }

    // A failed conversion is reported like a failed encoder, so it too leads to a switch.
    Step Encode(const AVFrame& frame)
    {
        std::deque<Frame> converted;
        if (const int made = converter_->Convert(frame, converted); made < 0)
            return {made, "cannot convert a frame for it: " + FFmpegErrorText(made)};
        return SendConverted(converted);
    }

    Step Drain()
    {
        // What the converter still holds has to reach the encoder before the null frame, after
        // which it takes no more input.
        std::deque<Frame> rest;
        if (const int flushed = converter_->Flush(rest); flushed < 0)
            return {flushed, "cannot convert the last frames for it: " + FFmpegErrorText(flushed)};
        if (Step sent = SendConverted(rest); sent.error != 0)
            return sent;
        return SendToEncoder(nullptr);
    }

    Step SendConverted(std::deque<Frame>& frames)
    {
        for (const Frame& frame : frames)
            if (Step sent = SendToEncoder(frame.get()); sent.error != 0)
                return sent;
        return {};
    }

    // Sends one frame; packets the encoder holds back meanwhile go to the ready queue.
    Step SendToEncoder(const AVFrame* frame)
    {
        // Up to three sends, with the encoder emptied after the first and second refusal. A third
        // EAGAIN means it neither takes nor gives, and becomes an error instead of an endless
        // loop.
        for (int attempt = 0;; ++attempt) {
            const int sent = encoder_->SendFrame(frame);
            // An encoder already told of the end answers EOF to a second null frame, which counts
            // as done.
            if (sent == 0 || (frame == nullptr && sent == AVERROR_EOF))
                return {};
            if (sent != AVERROR(EAGAIN))
                return {sent,
                        (frame != nullptr ? "failed on a frame: " : "failed at the end: ") + FFmpegErrorText(sent)};
            if (attempt == 2)
                return {AVERROR_BUG, "takes no frame and gives no packet"};
            if (Step pulled = PullReady(); pulled.error != 0)
                return pulled;
        }
    }

    Step PullReady()
    {
        for (;;) {
            Packet packet(av_packet_alloc());
            if (!packet)
                return {AVERROR(ENOMEM), "cannot allocate a packet: " + FFmpegErrorText(AVERROR(ENOMEM))};
            const int received = encoder_->ReceivePacket(packet.get());
            // EOF is no error here; ReceivePacket meets it again and marks the encoder ended.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return {};
            if (received < 0)
                return {received, "failed to encode: " + FFmpegErrorText(received)};
            ready_.push_back(std::move(packet));
        }
    }

    // A packet went to the caller: the bitstream has begun, and the kept frames are no longer needed.
    void Delivered()
    {
        // Counts packets handed to the caller, not those queued, so a switch stays possible while
        // packets only wait in the ready queue.
        ++packetsOut_;
        kept_.clear();
        keptBytes_ = 0;
    }

    int Fail(int error, std::string failure = {})
    {
        failed_ = true;
        error_ = error < 0 ? error : AVERROR_UNKNOWN;
        failure_ = std::move(failure);
        if (failure_.empty())
            failure_ = walk_.NoCoderText();
        encoder_.reset();
        converter_.reset();
        ready_.clear();
        kept_.clear();
        return error_;
    }

    CandidateWalk walk_;
    const FFmpegRegistry& registry_;
    boost::intrusive_ptr<CodecPolicy> variants_; // until the first frame
    PolicyEncoderSettings settings_;
    EncoderOpener open_;
    EncoderSetup setup_;

    std::unique_ptr<OpenedEncoder> encoder_;
    std::unique_ptr<FrameConverter> converter_;
    EncoderInput input_;
    std::vector<std::string> unused_;
    bool started_ = false;
    bool draining_ = false;
    bool ended_ = false; // the encoder in use is drained
    bool failed_ = false;
    int error_ = 0;
    std::string failure_;

    std::deque<Frame> kept_; // the source's frames until the first packet, for a switch
    std::size_t keptBytes_ = 0;
    bool replayable_ = true;   // all frames so far are kept
    std::deque<Packet> ready_; // packets taken from the encoder while it was being fed
    long long framesIn_ = 0;
    long long packetsOut_ = 0;
};

PolicyEncoder::PolicyEncoder(const std::string& codecId, AVRational timeBase, Proc::IPolicyEx& encoderPolicy,
                             const FFmpegRegistry& registry, PolicyEncoderSettings settings, EncoderOpener openEncoder)
    : work_(std::make_unique<Work>(codecId, timeBase, encoderPolicy, registry, std::move(settings),
                                   std::move(openEncoder)))
{
}

// Defined here, where Work is complete, as unique_ptr needs to delete it.
PolicyEncoder::~PolicyEncoder() = default;

int PolicyEncoder::SendFrame(const AVFrame* frame) { return work_->SendFrame(frame); }
int PolicyEncoder::ReceivePacket(AVPacket* packet) { return work_->ReceivePacket(packet); }
bool PolicyEncoder::Opened() const { return work_->Opened(); }
int PolicyEncoder::CopyParameters(AVCodecParameters* parameters) const { return work_->CopyParameters(parameters); }
AVRational PolicyEncoder::TimeBase() const { return work_->TimeBase(); }
const std::string& PolicyEncoder::CodecId() const { return work_->CodecId(); }
const std::string& PolicyEncoder::PolicyCodecId() const { return work_->PolicyCodecId(); }
const CoderSelection& PolicyEncoder::Selection() const { return work_->Selection(); }
const std::string& PolicyEncoder::Current() const { return work_->Current(); }
const EncoderInput& PolicyEncoder::Input() const { return work_->Input(); }
bool PolicyEncoder::Converts() const { return work_->Converts(); }
const std::vector<PassedOverCoder>& PolicyEncoder::PassedOver() const { return work_->PassedOver(); }
std::vector<std::string> PolicyEncoder::UnusedOptions() const { return work_->UnusedOptions(); }
long long PolicyEncoder::FramesIn() const { return work_->FramesIn(); }
long long PolicyEncoder::PacketsOut() const { return work_->PacketsOut(); }
const std::string& PolicyEncoder::Failure() const { return work_->Failure(); }
const std::vector<std::string>& PolicyEncoder::FailureLog() const { return work_->FailureLog(); }

} // namespace Dravik::Host
