/*
 * Opens a libavcodec encoder by name for a given source and wraps it behind OpenedEncoder. The
 * input format is settled first, then the context is configured, given device frames where the
 * input names a device, and opened with the caller's options; a failure returns null with a
 * reason. The opened encoder then takes frames and gives packets, uploading pictures first when
 * its context has a device frame pool. The log tag is created before the context and handed over
 * with it, so it outlives the context in both places.
 */
#include <Dravik/Host/FFmpegEncoderOpener.h>

#include "CodecContextTag.h"
#include "PathDevice.h"
#include <Dravik/Host/FFmpegErrorText.h>
#include <Dravik/Host/FFmpegHandles.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include <utility>

namespace Dravik::Host {

namespace {

struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
using Dictionary = std::unique_ptr<AVDictionary, DictionaryDeleter>;

class FFmpegEncoder final : public OpenedEncoder {
public:
    FFmpegEncoder(Context context, std::unique_ptr<CodecContextTag> tag, EncoderInput input,
                  std::vector<std::string> unused)
        : tag_(std::move(tag)), context_(std::move(context)), input_(input), unused_(std::move(unused))
    {
    }

    const EncoderInput& Input() const override { return input_; }

    // Returns libav error codes unchanged, so AVERROR(EAGAIN) from the encoder reaches the caller,
    // who must receive packets and send the same frame again.
    int SendFrame(const AVFrame* frame) override
    {
        const CodecContextTag::Scope scope(*tag_);
        // A null frame starts the drain and has no picture to upload; without a frame pool the
        // encoder reads the caller's frame directly.
        if (frame == nullptr || context_->hw_frames_ctx == nullptr)
            return avcodec_send_frame(context_.get(), frame);
        // Allocated at the first upload and reused; only the frame shell is kept between calls,
        // not its picture.
        if (!onDevice_ && !(onDevice_ = Frame(av_frame_alloc())))
            return AVERROR(ENOMEM);
        // Takes a surface from the pool for every frame, because the encoder may still hold
        // references to earlier ones.
        int uploaded = av_hwframe_get_buffer(context_->hw_frames_ctx, onDevice_.get(), 0);
        if (uploaded >= 0)
            uploaded = av_hwframe_transfer_data(onDevice_.get(), frame, 0);
        // The transfer moves only picture data; without this step the timestamp and the other
        // frame properties would be lost.
        if (uploaded >= 0)
            uploaded = av_frame_copy_props(onDevice_.get(), frame);
        if (uploaded >= 0)
            uploaded = avcodec_send_frame(context_.get(), onDevice_.get());
        // Reached on success and failure alike. The encoder holds its own reference by now, and
        // the next av_hwframe_get_buffer needs an empty frame.
        av_frame_unref(onDevice_.get());
        return uploaded;
    }

    int ReceivePacket(AVPacket* packet) override
    {
        const CodecContextTag::Scope scope(*tag_);
        return avcodec_receive_packet(context_.get(), packet);
    }

    AVRational TimeBase() const override { return context_->time_base; }

    int CopyParameters(AVCodecParameters* parameters) const override
    {
        return avcodec_parameters_from_context(parameters, context_.get());
    }

    std::vector<std::string> UnusedOptions() const override { return unused_; }

    std::vector<std::string> TakeLog() override { return tag_->TakeLog(); }

private:
    std::unique_ptr<CodecContextTag> tag_; // freed after the context, whose threads may still log
    Context context_;
    EncoderInput input_;
    std::vector<std::string> unused_;
    Frame onDevice_;
};

std::unique_ptr<OpenedEncoder> Fail(std::string& reason, std::string text)
{
    reason = std::move(text);
    return nullptr;
}

// A device's frames for the encoder, in the device's software format closest to the source's.
int MakeDeviceFrames(AVCodecContext& context, AVBufferRef* device, EncoderInput& input, AVPixelFormat source)
{
    AVHWFramesConstraints* constraints = av_hwdevice_get_hwframe_constraints(device, nullptr);
    // Chosen before the constraints are freed, since the list belongs to them. A device that
    // reports no list gets NV12, as does a search that finds no match.
    const AVPixelFormat software = constraints != nullptr && constraints->valid_sw_formats != nullptr
                                       ? ClosestOf(constraints->valid_sw_formats, source)
                                       : AV_PIX_FMT_NV12;
    av_hwframe_constraints_free(&constraints);
    Buffer frames(av_hwframe_ctx_alloc(device));
    if (!frames)
        return AVERROR(ENOMEM);
    auto* made = reinterpret_cast<AVHWFramesContext*>(frames->data);
    made->format = input.devicePixelFormat;
    made->sw_format = software != AV_PIX_FMT_NONE ? software : AV_PIX_FMT_NV12;
    made->width = input.format.width;
    made->height = input.format.height;
    // The format, software format and size must be set before this call, which builds the pool
    // from them.
    if (const int initialised = av_hwframe_ctx_init(frames.get()); initialised < 0)
        return initialised;
    // Tells the caller, through Input(), which software format to deliver for upload.
    input.format.pixelFormat = made->sw_format;
    // The context now owns this reference and drops it when it is freed.
    context.hw_frames_ctx = frames.release();
    return 0;
}

void SetChannels(AVChannelLayout& layout, const FrameFormat& format)
{
    // A zero mask means that only the count is known: 2 channels then give FFmpeg's default stereo
    // layout.
    if (format.channelMask != 0)
        av_channel_layout_from_mask(&layout, format.channelMask);
    else
        av_channel_layout_default(&layout, format.channels);
}

} // namespace

std::unique_ptr<OpenedEncoder> OpenFFmpegEncoder(const Candidate& candidate, const EncoderSetup& setup,
                                                 std::string& reason, std::vector<std::string>& log)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(candidate.name.c_str());
    if (codec == nullptr)
        return Fail(reason, "not an encoder of this libavcodec");
    if ((codec->type == AVMEDIA_TYPE_AUDIO) != setup.source.audio)
        return Fail(reason, setup.source.audio ? "encodes no sound" : "encodes no pictures");
    // From here on the context is configured from this input rather than the source, and the
    // caller must convert to it.
    EncoderInput input = ClosestInputOf(*codec, setup.source);

    auto tag = std::make_unique<CodecContextTag>();
    const CodecContextTag::Scope scope(*tag);
    // Failures before this point leave log untouched; later ones fill it from the tag.
    const auto failWithLog = [&](std::string text) {
        log = tag->TakeLog();
        return Fail(reason, std::move(text));
    };
    Context context(avcodec_alloc_context3(codec));
    if (!context)
        return failWithLog("cannot allocate an encoder: " + FFmpegErrorText(AVERROR(ENOMEM)));
    tag->Attach(*context);
    const FrameFormat& format = input.format;
    if (format.audio) {
        context->sample_rate = format.sampleRate;
        context->sample_fmt = format.sampleFormat;
        SetChannels(context->ch_layout, format);
        // One tick per sample: at 48000 Hz a frame of 1024 samples advances the timestamp by 1024.
        context->time_base = AVRational{1, format.sampleRate};
    } else {
        context->width = format.width;
        context->height = format.height;
        context->sample_aspect_ratio = format.sampleAspect;
        // With a device the encoder sees the device's opaque format, while input.format keeps the
        // software format of the frames handed to SendFrame.
        context->pix_fmt = input.device != AV_HWDEVICE_TYPE_NONE ? input.devicePixelFormat : format.pixelFormat;
        // A rate of 30000/1001 gives a time base of 1001/30000 below; a rate with a zero term
        // falls back to the setup's time base.
        context->framerate = setup.frameRate;
        // As the ffmpeg program does, so that the stream says how to read its pictures;
        // a conversion to another pixel format leaves its matrix, range and siting to swscale.
        context->color_primaries = format.colorPrimaries;
        context->color_trc = format.colorTransfer;
        if (format.pixelFormat == setup.source.pixelFormat) {
            context->color_range = format.colorRange;
            context->colorspace = format.colorSpace;
            context->chroma_sample_location = format.chromaLocation;
        }
        // As the ffmpeg program does: a tick per frame where the rate is known.
        context->time_base =
            setup.frameRate.num > 0 && setup.frameRate.den > 0 ? av_inv_q(setup.frameRate) : setup.timeBase;
    }
    context->thread_count = setup.threads;
    if (candidate.experimental)
        context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Must be set before opening, when the encoder writes its headers to extradata, from where
    // CopyParameters passes them on.
    if (setup.globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (input.device != AV_HWDEVICE_TYPE_NONE) {
        std::string failure;
        // This reference may end with the block: the frames context keeps its own reference to the
        // device.
        const Buffer device = CreatePathDevice(input.device, setup.createDevice, setup.deviceName, failure);
        if (!device)
            return failWithLog(failure);
        if (const int made = MakeDeviceFrames(*context, device.get(), input, setup.source.pixelFormat); made < 0)
            return failWithLog(std::string("cannot make frames on the ") + av_hwdevice_get_type_name(input.device) +
                               " device: " + FFmpegErrorText(made));
    }

    AVDictionary* options = nullptr;
    for (const auto& [name, value] : setup.options)
        if (const int set = av_dict_set(&options, name.c_str(), value.c_str(), 0); set < 0) {
            // Nothing owns the dictionary yet, so entries set so far are freed by hand.
            av_dict_free(&options);
            return failWithLog("cannot take the option " + name + ": " + FFmpegErrorText(set));
        }
    // avcodec_open2 replaces the dictionary with one of the options it did not use. Ownership is
    // therefore released for the call and taken back before the result is checked, so a failed
    // open frees it too.
    Dictionary left(options);
    AVDictionary* remaining = left.release();
    const int opened = avcodec_open2(context.get(), codec, &remaining);
    left.reset(remaining);
    if (opened < 0)
        return failWithLog("cannot open: " + FFmpegErrorText(opened));
    std::vector<std::string> unused;
    // Each call continues from the previous entry; the keys are copied because the dictionary is
    // freed on return.
    for (const AVDictionaryEntry* entry = nullptr; (entry = av_dict_get(left.get(), "", entry, AV_DICT_IGNORE_SUFFIX));)
        unused.emplace_back(entry->key);
    if (format.audio) {
        // Read after opening, since the encoder sets frame_size there; 0 tells the caller that any
        // frame length will do.
        input.frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 ? 0 : context->frame_size;
        input.smallLastFrame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    }
    return std::make_unique<FFmpegEncoder>(std::move(context), std::move(tag), input, std::move(unused));
}

} // namespace Dravik::Host
