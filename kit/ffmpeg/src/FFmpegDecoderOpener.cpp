/*
 * Opens the libavcodec decoder that a candidate names, on a device when the name carries one, and
 * wraps it behind one send and receive interface. OpenFFmpegDecoder checks the name, fills in the
 * context before opening it, then picks the wrapper: plain, device or subtitle. Each wrapper holds
 * a log tag that collects FFmpeg's lines and must outlive the context. The tag also carries the
 * refusal that PickDeviceFormat, called back from inside libavcodec, cannot return as an error
 * code; SendPacket and ReceiveFrame turn it into one.
 */
#include <Dravik/Host/FFmpegDecoderOpener.h>

#include "CodecContextTag.h"
#include "PathDevice.h"
#include <Dravik/Host/FFmpegErrorText.h>
#include <Dravik/Host/FFmpegHandles.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <cctype>
#include <utility>

namespace Dravik::Host {

namespace {

// The pixel format a decoder's frames have on a device of that type, or AV_PIX_FMT_NONE.
AVPixelFormat HardwareFormatOf(const AVCodec& codec, AVHWDeviceType type)
{
    for (int at = 0;; ++at) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(&codec, at);
        if (config == nullptr)
            return AV_PIX_FMT_NONE;
        // A config may list the device type yet work by another method; the decoder is given a
        // device context here, so such a config does not count.
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 && config->device_type == type)
            return config->pix_fmt;
    }
}

// Only the device's format: a silent fall back to software would run a decode path the policy did not choose.
AVPixelFormat PickDeviceFormat(AVCodecContext* context, const AVPixelFormat* offered)
{
    const auto* device = reinterpret_cast<const AVHWDeviceContext*>(context->hw_device_ctx->data);
    const AVPixelFormat wanted = HardwareFormatOf(*context->codec, device->type);
    for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == wanted)
            return wanted;
    // Returning no format makes the decode fail with a code of FFmpeg's choosing, so the flag
    // records the cause. It is atomic because a frame thread may run this callback.
    static_cast<CodecContextTag*>(context->opaque)->hardwareRefused = true;
    av_log(context, AV_LOG_ERROR, "the %s device cannot decode this stream\n", av_hwdevice_get_type_name(device->type));
    return AV_PIX_FMT_NONE;
}

// A decoder with send and receive calls: video and audio.
class FrameDecoder : public OpenedDecoder {
public:
    FrameDecoder(Context context, std::unique_ptr<CodecContextTag> tag)
        : tag_(std::move(tag)), context_(std::move(context))
    {
    }

    int SendPacket(const AVPacket* packet) override
    {
        const CodecContextTag::Scope scope(*tag_);
        const int sent = avcodec_send_packet(context_.get(), packet);
        // The refusal outranks whatever the call returned: ENOSYS is among the codes
        // IsHardDecoderError counts, so it is not taken for a damaged packet. Nothing here clears
        // the flag, so later calls give it too.
        return tag_->hardwareRefused ? AVERROR(ENOSYS) : sent;
    }

    int ReceiveFrame(AVFrame* frame) override
    {
        const CodecContextTag::Scope scope(*tag_);
        const int received = avcodec_receive_frame(context_.get(), frame);
        return tag_->hardwareRefused ? AVERROR(ENOSYS) : received;
    }

    std::vector<std::string> TakeLog() override { return tag_->TakeLog(); }

    int ReorderDepth() const override { return context_->has_b_frames; }

protected:
    AVCodecContext& Codec() const { return *context_; }
    CodecContextTag& Tag() const { return *tag_; }

private:
    std::unique_ptr<CodecContextTag> tag_; // freed after the context, whose threads may still log
    Context context_;
};

// The same decoder on a device: frames come back to system memory.
class DeviceDecoder final : public FrameDecoder {
public:
    DeviceDecoder(Context context, std::unique_ptr<CodecContextTag> tag, Frame onDevice)
        : FrameDecoder(std::move(context), std::move(tag)), onDevice_(std::move(onDevice))
    {
    }

    int ReceiveFrame(AVFrame* frame) override
    {
        const int received = FrameDecoder::ReceiveFrame(onDevice_.get());
        if (received < 0)
            return received;
        const CodecContextTag::Scope scope(Tag());
        int copied = 0;
        // Without a frames context there is no device surface to copy from, so the frame is moved.
        // The transfer brings over the picture data only, hence the separate copy of timestamps
        // and other properties.
        if (onDevice_->hw_frames_ctx == nullptr)
            av_frame_move_ref(frame, onDevice_.get());
        else if ((copied = av_hwframe_transfer_data(frame, onDevice_.get(), 0)) >= 0)
            copied = av_frame_copy_props(frame, onDevice_.get());
        // Gives the surface back at once, since a device pool may hold few; after a move there is
        // nothing left to release.
        av_frame_unref(onDevice_.get());
        // If the properties fail to copy, the pixels are already there; they are dropped so that
        // an error never comes with a frame.
        if (copied < 0)
            av_frame_unref(frame);
        return copied;
    }

private:
    Frame onDevice_;
};

// Subtitle decoders have no send and receive calls: each subtitle becomes a frame without data.
class SubtitleDecoder final : public OpenedDecoder {
public:
    SubtitleDecoder(Context context, std::unique_ptr<CodecContextTag> tag, Frame pending, AVPacket* drain)
        : tag_(std::move(tag)), context_(std::move(context)), pending_(std::move(pending)), drain_(drain)
    {
    }
    SubtitleDecoder(const SubtitleDecoder&) = delete;
    SubtitleDecoder& operator=(const SubtitleDecoder&) = delete;
    ~SubtitleDecoder() override { av_packet_free(&drain_); }

    int SendPacket(const AVPacket* packet) override
    {
        if (ended_)
            return AVERROR_EOF;
        // There is room for one pending subtitle. The packet was not taken, so the caller must
        // receive first and then send it again.
        if (waiting_)
            return AVERROR(EAGAIN);
        // A null packet starts draining. drain_ carries no data, which is how the decode call is
        // asked for what it still holds; this may already yield a subtitle.
        draining_ = packet == nullptr;
        return Decode(packet != nullptr ? packet : drain_);
    }

    int ReceiveFrame(AVFrame* frame) override
    {
        // Also ends the recursion below, which is entered only with waiting_ set and so goes one
        // level deep.
        if (waiting_) {
            waiting_ = false;
            av_frame_move_ref(frame, pending_.get());
            return 0;
        }
        if (!draining_)
            return AVERROR(EAGAIN);
        // Draining gives what the decoder still holds, one subtitle per call.
        if (!ended_ && Decode(drain_) >= 0 && waiting_)
            return ReceiveFrame(frame);
        // Reached when a drain call gives no subtitle or an error; from then on SendPacket refuses
        // packets too.
        ended_ = true;
        return AVERROR_EOF;
    }

    std::vector<std::string> TakeLog() override { return tag_->TakeLog(); }

private:
    int Decode(const AVPacket* packet)
    {
        const CodecContextTag::Scope scope(*tag_);
        AVSubtitle subtitle{};
        int gotSubtitle = 0;
        // The call takes a non-const packet that it does not change.
        const int decoded =
            avcodec_decode_subtitle2(context_.get(), &subtitle, &gotSubtitle, const_cast<AVPacket*>(packet));
        if (gotSubtitle == 0)
            return decoded < 0 ? decoded : 0;
        // Only the packet's timing goes on, not the text or bitmaps, which are freed below. A
        // drained subtitle takes drain_'s timing, which has no timestamp.
        pending_->pts = packet->pts;
        pending_->pkt_duration = packet->duration;
        avsubtitle_free(&subtitle);
        waiting_ = true;
        return decoded < 0 ? decoded : 0;
    }

    std::unique_ptr<CodecContextTag> tag_;
    Context context_;
    Frame pending_;
    AVPacket* drain_;
    bool waiting_ = false;
    bool draining_ = false;
    bool ended_ = false;
};

// A "<decoder>+<device type>" name split in two; no device for a plain name.
struct DecodePath {
    std::string decoder;
    AVHWDeviceType device = AV_HWDEVICE_TYPE_NONE;
    bool known = true; // false for a "+" suffix that is no device type of this libavutil
};

DecodePath PathOf(const std::string& name)
{
    // The last plus splits the name: "h264+cuda" gives decoder h264 on cuda, while "h264+" comes
    // out as not known. A lone plus in first place leaves the whole name as the decoder's.
    const std::size_t plus = name.rfind('+');
    if (plus == std::string::npos || plus == 0)
        return {name};
    const AVHWDeviceType type = av_hwdevice_find_type_by_name(name.c_str() + plus + 1);
    return {name.substr(0, plus), type, type != AV_HWDEVICE_TYPE_NONE};
}

std::unique_ptr<OpenedDecoder> Fail(std::string& reason, std::string text)
{
    reason = std::move(text);
    return nullptr;
}

} // namespace

int CreateFFmpegDevice(AVBufferRef** device, AVHWDeviceType type, const char* name)
{
    return av_hwdevice_ctx_create(device, type, name, nullptr, 0);
}

// For cuda this gives CODEC_POLICY_DEVICE_CUDA. Characters other than letters and digits become
// underscores, and a type without a name leaves the bare prefix.
std::string DeviceVariableOf(AVHWDeviceType type)
{
    std::string variable = "CODEC_POLICY_DEVICE_";
    const char* name = av_hwdevice_get_type_name(type);
    for (const char* at = name != nullptr ? name : ""; *at != '\0'; ++at)
        variable += static_cast<char>(
            std::isalnum(static_cast<unsigned char>(*at)) != 0 ? std::toupper(static_cast<unsigned char>(*at)) : '_');
    return variable;
}

std::unique_ptr<OpenedDecoder> OpenFFmpegDecoder(const Candidate& candidate, const AVCodecParameters& parameters,
                                                 const DecoderSetup& setup, std::string& reason,
                                                 std::vector<std::string>& log)
{
    const DecodePath path = PathOf(candidate.name);
    if (!path.known)
        return Fail(reason, "not a device type of this FFmpeg");
    const AVCodec* codec = avcodec_find_decoder_by_name(path.decoder.c_str());
    if (codec == nullptr)
        return Fail(reason, "not a decoder of this libavcodec");
    if (codec->id != parameters.codec_id)
        return Fail(reason, "decodes another codec");
    const AVPixelFormat deviceFormat =
        path.device != AV_HWDEVICE_TYPE_NONE ? HardwareFormatOf(*codec, path.device) : AV_PIX_FMT_NONE;
    if (path.device != AV_HWDEVICE_TYPE_NONE && deviceFormat == AV_PIX_FMT_NONE)
        return Fail(reason, "this decoder has no decode path on that device type");

    // Declared before the context, so that on an early return the context is freed first, while
    // its tag still exists.
    auto tag = std::make_unique<CodecContextTag>();
    const CodecContextTag::Scope scope(*tag);
    const auto failWithLog = [&](std::string text) {
        log = tag->TakeLog();
        return Fail(reason, std::move(text));
    };
    Context context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    if (!context || !frame)
        return failWithLog("cannot allocate a decoder: " + FFmpegErrorText(AVERROR(ENOMEM)));
    // Must come before the open, which copies opaque to the frame threads' contexts and may
    // already log.
    tag->Attach(*context);
    if (const int copied = avcodec_parameters_to_context(context.get(), &parameters); copied < 0)
        return failWithLog("cannot take the stream's parameters: " + FFmpegErrorText(copied));
    context->pkt_timebase = setup.timeBase;
    context->thread_count = setup.threads;
    // libavcodec refuses to open a decoder flagged experimental unless the compliance level is
    // lowered this far.
    if (candidate.experimental)
        context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (path.device != AV_HWDEVICE_TYPE_NONE) {
        std::string failure;
        Buffer device = CreatePathDevice(path.device, setup.createDevice, setup.deviceName, failure);
        if (!device)
            return failWithLog(failure);
        // Ownership passes to the context, which releases the reference when it is freed. The
        // callback reads this field, so the two are set together, before the open.
        context->hw_device_ctx = device.release();
        context->get_format = PickDeviceFormat;
    }
    if (const int opened = avcodec_open2(context.get(), codec, nullptr); opened < 0)
        return failWithLog("cannot open: " + FFmpegErrorText(opened));
    if (codec->type == AVMEDIA_TYPE_SUBTITLE) {
        AVPacket* drain = av_packet_alloc();
        if (drain == nullptr)
            return failWithLog("cannot allocate a packet: " + FFmpegErrorText(AVERROR(ENOMEM)));
        return std::make_unique<SubtitleDecoder>(std::move(context), std::move(tag), std::move(frame), drain);
    }
    if (path.device != AV_HWDEVICE_TYPE_NONE)
        return std::make_unique<DeviceDecoder>(std::move(context), std::move(tag), std::move(frame));
    return std::make_unique<FrameDecoder>(std::move(context), std::move(tag));
}

} // namespace Dravik::Host
